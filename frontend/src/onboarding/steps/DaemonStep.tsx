import { useCallback, useEffect, useState } from "react";

import { formatCliError } from "../../backend/errors";
import { reportAppError, resilientCleanup } from "../../backend/events";
import type { AgentShellStatus } from "../../backend/records";
import { useShellRestart } from "../../bridge/ShellRestartProvider";
import { useI18n } from "../../i18n";
import { Badge, Button, Spinner } from "../../ui/primitives";
import type { LiftoffDeps } from "../liftoff_deps";

export function DaemonStep({ deps }: { deps: LiftoffDeps }) {
  const { t } = useI18n();
  const [status, setStatus] = useState<AgentShellStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A policy change the running bridge has not taken up yet; only then is there
  // something for a restart to apply.
  const { dirty, clearDirty } = useShellRestart();

  const load = useCallback(() => {
    deps.agentShellStatus().then(setStatus, reportAppError);
  }, [deps]);

  useEffect(() => {
    const timer = setTimeout(load, 0);
    return () => clearTimeout(timer);
  }, [load]);

  // The state shown follows the daemon, not only this step's own presses.
  useEffect(() => resilientCleanup(deps.onShellStatus(load)), [deps, load]);

  const run = async (action: () => Promise<unknown>, applies: boolean) => {
    setBusy(true);
    setError(null);
    try {
      await action();
      if (applies) clearDirty();
    } catch (failure) {
      setError(formatCliError(failure));
    } finally {
      setBusy(false);
      load();
    }
  };

  const body = () => {
    if (status === null) return <Spinner />;
    const blocked = status.blocked?.reason;
    return (
      <>
        <div className="liftoff-step__badges">
          {status.running ? <Badge tone="success">{t("ob.daemon.running")}</Badge> : <Badge>{t("ob.daemon.stopped")}</Badge>}
          {status.capabilities.map((capability) => (
            <Badge key={capability} tone="success">
              {capability}
            </Badge>
          ))}
        </div>
        {blocked !== undefined && <p role="alert">{t(`shell.blocked.${blocked}`)}</p>}
        {error !== null && (
          <p className="liftoff-step__error" role="alert">
            {error}
          </p>
        )}
        <div className="liftoff-step__actions">
          {status.running ? (
            <Button variant="danger" disabled={busy} onClick={() => void run(deps.agentShellStop, false)}>
              {t("shell.stop")}
            </Button>
          ) : (
            <Button variant="primary" disabled={busy || blocked !== undefined} onClick={() => void run(deps.agentShellStart, true)}>
              {t("ob.daemon.enableShell")}
            </Button>
          )}
          {status.running && dirty && (
            <Button variant="secondary" disabled={busy} onClick={() => void run(deps.agentShellRestart, true)}>
              {t("ob.daemon.restart")}
            </Button>
          )}
        </div>
      </>
    );
  };

  return (
    <div className="liftoff-step liftoff-step--daemon">
      <h2>{t("ob.daemon.title")}</h2>
      <p>{t("ob.daemon.body")}</p>
      {body()}
    </div>
  );
}
