import { useEffect, useState } from "react";

import { formatError } from "../backend/errors";
import { useBackendEvent } from "../backend/events";
import { useI18n } from "../i18n";
import { Button, Spinner } from "../ui/primitives";
import { useShellRestart } from "./ShellRestartProvider";

// The offer to restart a running bridge after a policy edit. Shown only while the flag
// is set and the bridge runs: read when the flag rises and again on every "shell:status",
// since the app's own restart after the edit may have the bridge down at the first read.
export function PolicyChangedNotice() {
  const { t } = useI18n();
  const { dirty, restart, commands } = useShellRestart();
  const [bridgeRunning, setBridgeRunning] = useState(false);
  const [restarting, setRestarting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [told, setTold] = useState(0);
  useBackendEvent("shell:status", () => setTold((n) => n + 1));

  useEffect(() => {
    if (!dirty) return;
    let live = true;
    // A status that cannot be read offers no restart; the edit itself stands.
    commands.agentShellStatus().then(
      (status) => live && setBridgeRunning(status.running),
      () => live && setBridgeRunning(false),
    );
    return () => {
      live = false;
    };
  }, [dirty, commands, told]);

  if (!dirty || !bridgeRunning) return null;

  const onRestart = async () => {
    setRestarting(true);
    setError(null);
    try {
      await restart();
    } catch (failure) {
      setError(formatError(failure));
    } finally {
      setRestarting(false);
    }
  };

  return (
    <div className="policy-notice" role="status">
      <span>{t("policy.changed")}</span>
      <Button variant="primary" size="sm" disabled={restarting} onClick={() => void onRestart()}>
        {restarting && <Spinner size={12} />}
        {t(restarting ? "policy.restarting" : "policy.restartShell")}
      </Button>
      {error !== null && (
        <span className="policy-notice__error" role="alert">
          {error}
        </span>
      )}
    </div>
  );
}
