import { useState } from "react";

import { useI18n } from "../i18n";
import { BoundedPlainText } from "../markdown/BoundedPlainText";
import { MarkdownView } from "../markdown/MarkdownView";
import { thoughtSeconds } from "./format";

export interface ThinkingBlockProps {
  summary: string | null | undefined;
  raw: string | null | undefined;
  complete: boolean;
  durationMs?: number | null | undefined;
}

// Open while the model thinks (it cannot be closed then); a stored one starts closed.
export function ThinkingBlock({ summary, raw, complete, durationMs }: ThinkingBlockProps) {
  const { t } = useI18n();
  const [open, setOpen] = useState(!complete);
  const [showRaw, setShowRaw] = useState(false);
  const summaryText = (summary ?? "").trim();
  const rawText = (raw ?? "").trim();
  const label = !complete
    ? t("chat.thinking")
    : typeof durationMs === "number"
      ? t("chat.thoughtFor", { n: thoughtSeconds(durationMs) })
      : t("chat.thoughtMoment");
  const plain = summaryText === "" || showRaw;
  return (
    <div className="thinking" data-complete={complete ? "" : undefined}>
      <button type="button" className="thinking__header" aria-expanded={open} onClick={() => complete && setOpen((o) => !o)}>
        <span className="thinking__glyph" data-spinning={complete ? undefined : ""} aria-hidden="true">
          ↻
        </span>
        {label}
        {!complete && <span className="thinking__dots" aria-hidden="true">…</span>}
      </button>
      {open && (
        <div className="thinking__body">
          {plain ? <BoundedPlainText className="thinking__raw" text={rawText} /> : <MarkdownView text={summaryText} />}
          {summaryText !== "" && rawText !== "" && (
            <button type="button" className="thinking__toggle" onClick={() => setShowRaw((r) => !r)}>
              {showRaw ? t("chat.thinkingShowSummary") : t("chat.thinkingShowRaw")}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
