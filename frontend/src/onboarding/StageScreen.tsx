import type { ReactNode } from "react";

import { useI18n } from "../i18n";
import { Button, Card, Spinner } from "../ui/primitives";
import type { Stage } from "./bootstrap";

export interface StageScreenProps {
  stage: Stage;
  cliError: string | null;
  onRetry: () => void;
}

// What the main window shows while the start-up sequence has not reached the shell.
export function StageScreen({ stage, cliError, onRetry }: StageScreenProps) {
  const { t } = useI18n();
  const centred = (children: ReactNode) => (
    <div className="stage" data-stage={stage}>
      <Card className="stage__card">{children}</Card>
    </div>
  );

  switch (stage) {
    case "checking":
      return (
        <div className="stage" data-stage={stage}>
          <Spinner /> <span>{t("app.loading")}</span>
        </div>
      );
    case "unsupported":
      return centred(<p role="alert">{t("firstrun.unsupported")}</p>);
    case "installing":
      return centred(
        <p>
          <Spinner /> {t("firstrun.installing")}
        </p>,
      );
    case "install_error":
      return centred(
        <>
          <p role="alert">{t("firstrun.installFailed")}</p>
          {cliError !== null && <pre className="stage__error">{cliError}</pre>}
          <Button variant="primary" onClick={onRetry}>
            {t("error.retry")}
          </Button>
        </>,
      );
    case "syncing_cli":
      return centred(
        <p>
          <Spinner /> {t("firstrun.syncingCli")}
        </p>,
      );
    case "pairing":
      return <div className="stage" data-stage="pairing" />;
    case "ready":
      return null;
  }
}
