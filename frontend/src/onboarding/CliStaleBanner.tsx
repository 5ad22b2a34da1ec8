import { useState } from "react";

import { useI18n } from "../i18n";
import { WarningIcon } from "../ui/icons";
import { Button } from "../ui/primitives";
import type { CliPin } from "./bootstrap";

export interface CliStaleBannerProps {
  cliPin: CliPin | null;
  // Failures are the caller's to report; the button comes back either way.
  onRetry?: () => Promise<unknown>;
}

export function CliStaleBanner({ cliPin, onRetry }: CliStaleBannerProps) {
  const { t } = useI18n();
  const [retrying, setRetrying] = useState(false);
  const text = cliPin
    ? t("firstrun.cliStaleDetail", { current: cliPin.current ?? "—", expected: cliPin.expected })
    : t("firstrun.cliStale");

  const retry = () => {
    if (!onRetry) return;
    setRetrying(true);
    onRetry()
      .catch(() => {})
      .finally(() => setRetrying(false));
  };

  return (
    <div className="cli-stale" role="status">
      <WarningIcon />
      <span>{text}</span>
      {onRetry && (
        <Button size="sm" disabled={retrying} onClick={retry}>
          {retrying ? t("firstrun.retrying") : t("firstrun.retry")}
        </Button>
      )}
    </div>
  );
}
