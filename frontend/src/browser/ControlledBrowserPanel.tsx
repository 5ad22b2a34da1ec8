import { useEffect, useState } from "react";

import { commands, type BackendCommands } from "../backend/commands";
import { formatError } from "../backend/errors";
import { reportAppError } from "../backend/events";
import type { BrowserStatus } from "../backend/records";
import { useI18n } from "../i18n";
import { InfoIcon } from "../ui/panel_icons";
import { Button, Skeleton } from "../ui/primitives";
import "./browser.css";

export type BrowserApi = Pick<BackendCommands, "browserStatus" | "browserStart" | "browserStop">;

// The dock's "Browser" tab: start and stop of the browser the app launches with a
// debugging port for the agent. It neither polls nor listens: what it shows is the
// answer of its last read or action.
export function ControlledBrowserPanel({ api = commands }: { api?: BrowserApi }) {
  const { t } = useI18n();
  const [status, setStatus] = useState<BrowserStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    const timer = setTimeout(() => {
      api.browserStatus().then((answer) => live && setStatus(answer), reportAppError);
    }, 0);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [api]);

  const act = async () => {
    if (!status) return;
    setBusy(true);
    setError(null);
    try {
      setStatus(await (status.running ? api.browserStop() : api.browserStart()));
    } catch (failure) {
      setError(formatError(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="browser-panel" aria-labelledby="browser-title">
      <h3 id="browser-title" className="browser-panel__title">
        {t("browser.title")}
      </h3>
      <p className="browser-panel__subtitle">{t("browser.subtitle")}</p>
      {status === null ? (
        <Skeleton lines={3} />
      ) : (
        <>
          <p className="browser-panel__note" role="status" data-running={status.running ? "" : undefined}>
            <InfoIcon />
            <span>{t(status.running ? "browser.state.running" : "browser.state.stopped")}</span>
          </p>
          {status.chrome_path ? (
            <Button variant="primary" disabled={busy} onClick={() => void act()}>
              {t(status.running ? "browser.stop" : "browser.start")}
            </Button>
          ) : (
            <p className="browser-panel__alert" role="alert">
              {t("browser.noChrome")}
            </p>
          )}
          {error !== null && (
            <p className="browser-panel__error" role="alert">
              {error}
            </p>
          )}
          {status.running && (
            <>
              <dl className="browser-panel__endpoint">
                <dt>{t("browser.port")}</dt>
                <dd>
                  <code>{`localhost:${status.port}`}</code>
                </dd>
              </dl>
              <p className="browser-panel__hint">{t("browser.agentHint")}</p>
            </>
          )}
        </>
      )}
    </section>
  );
}
