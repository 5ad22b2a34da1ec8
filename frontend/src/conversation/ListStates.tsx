import { useI18n } from "../i18n";
import { BrandMark } from "../ui/BrandMark";
import { Button } from "../ui/primitives";

const kSkeletonRows = [
  { role: "user", lines: [60] },
  { role: "agent", lines: [92, 85, 70, 40] },
  { role: "user", lines: [45] },
  { role: "agent", lines: [88, 95, 76, 82, 30] },
] as const;

export function ConversationSkeleton() {
  return (
    <div className="conversation__skeleton" aria-busy="true">
      {kSkeletonRows.map((row, index) => (
        <div key={index} className={`skeleton-row skeleton-row--${row.role}`}>
          {row.lines.map((width, line) => (
            <div key={line} className="skeleton__line" style={{ width: `${width}%` }} />
          ))}
        </div>
      ))}
    </div>
  );
}

export function LoadErrorPanel({ onRetry }: { onRetry: () => void }) {
  const { t } = useI18n();
  return (
    <div className="conversation__error" role="alert">
      <span className="conversation__error-glyph" aria-hidden="true">
        ⊗
      </span>
      <h3>{t("chat.loadFailed.title")}</h3>
      <p>{t("chat.loadFailed.detail")}</p>
      <Button variant="secondary" onClick={onRetry}>
        {t("chat.retry")}
      </Button>
    </div>
  );
}

export function Hero({ greetingKey }: { greetingKey: string }) {
  const { t } = useI18n();
  return (
    <div className="conversation__hero">
      <div className="conversation__halo">
        <BrandMark />
      </div>
      <h2>{t(greetingKey)}</h2>
      <p>{t("chat.hero.subtitle")}</p>
    </div>
  );
}

export const kGreetingCount = 9;

export function pickGreeting(random: () => number = Math.random): string {
  return `chat.greeting.${1 + Math.floor(random() * kGreetingCount)}`;
}
