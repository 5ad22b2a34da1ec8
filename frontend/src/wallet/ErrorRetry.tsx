import { useI18n } from "../i18n";
import { Button } from "../ui/primitives";

// A failure the user can try again: its message and a Retry button.
export function ErrorRetry({ message, onRetry, busy = false }: { message: string; onRetry: () => void; busy?: boolean }) {
  const { t } = useI18n();
  return (
    <div className="wallet-error" role="alert">
      <span>{message}</span>
      <Button variant="secondary" size="sm" disabled={busy} onClick={onRetry}>
        {t("error.retry")}
      </Button>
    </div>
  );
}
