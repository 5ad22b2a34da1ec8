import { useCallback, useEffect, useRef, useState } from "react";

import type { AgentShellStatus } from "../backend/records";
import { useBackendEvent } from "../backend/events";
import { ActivityLog } from "../activity/ActivityLog";
import { useI18n, type TextValues } from "../i18n";
import { Button, Skeleton, Spinner } from "../ui/primitives";
import { kPlainLaunch } from "./bridge_commands";
import { PolicyChangedNotice } from "./PolicyChangedNotice";
import { useShellRestart } from "./ShellRestartProvider";
import { usePolicyView } from "./usePolicyView";
import "./bridge.css";

type DotLook = "busy" | "on" | "off";

// The reasons the text tables explain; another one from a newer backend shows as it is.
const kBlockedReasons: readonly string[] = ["not_paired", "missing_capability"];

function footerParts(status: AgentShellStatus, t: (key: string, values?: TextValues) => string): string[] {
  const parts: string[] = [];
  if (status.pid !== 0) parts.push(t("shell.detail.pid", { pid: status.pid }));
  if (status.launched_with?.foreground) parts.push(t("shell.detail.foreground"));
  if (status.launched_with?.yolo) parts.push(t("shell.detail.yolo"));
  return parts;
}

// The bridge view: the agent shell daemon's state with start and stop. It reads the
// state when shown and on every "shell:status"; nothing polls.
export function BridgePanel() {
  const { t } = useI18n();
  const { clearDirty, commands } = useShellRestart();
  const read = useCallback(() => commands.agentShellStatus(), [commands]);
  // A failed read keeps the last state on screen and says so beside it.
  const { view: status, error: readError, reload: refresh } = usePolicyView<AgentShellStatus>(read);
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useBackendEvent("shell:status", () => void refresh());

  const change = async (running: boolean) => {
    setBusy(true);
    setFailed(false);
    try {
      if (running) {
        await commands.agentShellStop();
      } else {
        await commands.agentShellStart(kPlainLaunch);
        // A fresh start applies the current policy.
        clearDirty();
      }
      await refresh();
    } catch {
      if (mounted.current) setFailed(true);
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  if (status === null) {
    return (
      <div className="bridge">
        <section className="bridge__card" aria-busy="true">
          <Skeleton lines={3} />
          {readError !== null && <p className="bridge__alert" role="alert">{t("shell.statusFailed", { error: readError })}</p>}
        </section>
      </div>
    );
  }

  const dot: DotLook = busy ? "busy" : status.running ? "on" : "off";
  const footer = status.running ? footerParts(status, t) : [];
  const actionLabel = status.running ? (busy ? "shell.stopping" : "shell.stop") : busy ? "shell.starting" : "shell.start";

  return (
    <div className="bridge">
      <section className="bridge__card" aria-labelledby="bridge-title" data-running={status.running ? "" : undefined}>
        <div className="bridge__head">
          <span className="bridge__glyph" aria-hidden="true">
            {">_"}
          </span>
          <h2 id="bridge-title" className="bridge__title">
            {t("shell.title")}
          </h2>
          <Button
            variant={status.running ? "secondary" : "primary"}
            size="sm"
            className="bridge__action"
            disabled={busy || (!status.running && status.blocked !== null)}
            onClick={() => void change(status.running)}
          >
            {busy && <Spinner size={12} />}
            {t(actionLabel)}
          </Button>
        </div>
        <p className="bridge__state">
          <span className="bridge__dot" data-look={dot} aria-hidden="true" />
          {t(status.running ? "shell.state.running" : "shell.state.stopped")}
        </p>
        <div className="bridge__caps">
          <span className="bridge__label">{t("shell.capabilities")}</span>
          {status.capabilities.length === 0 ? (
            <span className="bridge__none">{t("shell.noCaps")}</span>
          ) : (
            status.capabilities.map((capability) => (
              <span key={capability} className="chip">
                <code>{capability}</code>
              </span>
            ))
          )}
        </div>
        {footer.length > 0 && <p className="bridge__footer">{footer.join(" · ")}</p>}
        <PolicyChangedNotice />
        {status.blocked !== null && (
          <p className="bridge__alert" role="alert">
            {kBlockedReasons.includes(status.blocked.reason) ? t(`shell.blocked.${status.blocked.reason}`) : status.blocked.reason}
          </p>
        )}
        {failed && (
          <p className="bridge__alert" role="alert">
            {t("shell.actionFailed")}
          </p>
        )}
        {readError !== null && (
          <p className="bridge__alert bridge__alert--soft" role="alert">
            {t("shell.statusFailed", { error: readError })}
          </p>
        )}
      </section>
      <ActivityLog />
    </div>
  );
}
