import { useCallback, useEffect, useState } from "react";

import { reportAppError } from "../../backend/events";
import { useI18n } from "../../i18n";
import { DownloadIcon } from "../../ui/icons";
import { Badge, Button, Spinner } from "../../ui/primitives";
import type { LiftoffDeps } from "../liftoff_deps";
import { toolVersionNumber } from "../tool_version";

type CliState = { kind: "checking" } | { kind: "missing" } | { kind: "installing" } | { kind: "failed" } | { kind: "installed"; version: string | null };

export interface CliStepProps {
  deps: LiftoffDeps;
  onReady: (ready: boolean) => void;
}

export function CliStep({ deps, onReady }: CliStepProps) {
  const { t } = useI18n();
  const [state, setState] = useState<CliState>({ kind: "checking" });

  // A failing check leaves the step on "Checking…" and reports the error.
  const check = useCallback(() => {
    setState({ kind: "checking" });
    deps.cliStatus().then((status) => {
      onReady(status.installed);
      setState(status.installed ? { kind: "installed", version: status.version } : { kind: "missing" });
    }, reportAppError);
  }, [deps, onReady]);

  useEffect(() => {
    const timer = setTimeout(check, 0);
    return () => clearTimeout(timer);
  }, [check]);

  const install = () => {
    onReady(false);
    setState({ kind: "installing" });
    deps.cliInstall().then(check, () => setState({ kind: "failed" }));
  };

  return (
    <div className="liftoff-step liftoff-step--cli">
      <h2>{t("ob.cli.title")}</h2>
      {state.kind === "checking" && (
        <p className="liftoff-step__status">
          <Spinner /> {t("ob.cli.checking")}
        </p>
      )}
      {state.kind === "missing" && (
        <>
          <p>{t("ob.cli.missing")}</p>
          <Button variant="primary" onClick={install}>
            <DownloadIcon /> {t("ob.cli.install")}
          </Button>
        </>
      )}
      {state.kind === "installing" && (
        <p className="liftoff-step__status">
          <Spinner /> {t("ob.cli.installing")}
        </p>
      )}
      {state.kind === "failed" && (
        <>
          <p role="alert">{t("ob.cli.failed")}</p>
          <Button variant="primary" onClick={install}>
            {t("ob.cli.retry")}
          </Button>
        </>
      )}
      {state.kind === "installed" && (
        <>
          <div className="liftoff-step__badges">
            <Badge tone="success">{t("ob.cli.installed")}</Badge>
            {state.version !== null && (
              <Badge>
                {t("ob.cli.version")} {toolVersionNumber(state.version)}
              </Badge>
            )}
          </div>
          <p>{t("ob.cli.usage")}</p>
        </>
      )}
    </div>
  );
}
