import { memo, useEffect, useRef } from "react";

import { backend, type BackendClient } from "../backend/client";
import { commands } from "../backend/commands";
import { reportAppError, useBackendEvent } from "../backend/events";
import { useCopied } from "../chat/actions/useCopied";
import { useI18n } from "../i18n";
import type { ClipboardService } from "../ui/clipboard";
import { CheckIcon, CloseIcon, CopyIcon, DownloadIcon } from "../ui/icons";
import { pageClipboard } from "../ui/page_clipboard";
import { RefreshIcon } from "../ui/panel_icons";
import { Button } from "../ui/primitives";
import { manualUpgradeCommand, noteLines } from "./manual_command";
import { appOffered, cliOffered, createUpdatesStore, kUpdateCheckMs, useUpdates, type UpdatesStore } from "./updates_store";
import "./updates.css";

const kCopiedMarkMs = 1500;

export const liveUpdatesStore = createUpdatesStore({
  api: commands,
  logError: (message, error) => console.error(message, error),
  later: (run, ms) => void setTimeout(run, ms),
  uncaught: reportAppError,
});

export interface UpdatesMenuProps {
  store?: UpdatesStore;
  client?: BackendClient;
  clipboard?: ClipboardService;
}

// The header's updates control: a chip while the tool or the application has a newer
// version, and the popover that applies them.
export function UpdatesMenu({ store = liveUpdatesStore, client = backend, clipboard = pageClipboard }: UpdatesMenuProps) {
  const { t } = useI18n();
  const open = useUpdates(store, (s) => s.open);
  const offered = useUpdates(store, (s) => cliOffered(s) || appOffered(s));
  const control = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    const first = setTimeout(() => void store.getState().check(), 0);
    const every = setInterval(() => void store.getState().check(), kUpdateCheckMs);
    return () => {
      clearTimeout(first);
      clearInterval(every);
    };
  }, [store]);
  useBackendEvent("app_upgrade:progress", (payload) => store.getState().applyProgress(payload), { client });

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (control.current && !control.current.contains(event.target as Node)) store.getState().setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open, store]);

  if (!offered && !open) return null;
  return (
    <div className="updates" ref={control}>
      <button type="button" className="updates__chip" aria-expanded={open} aria-haspopup="dialog" onClick={() => store.getState().setOpen(!open)}>
        <DownloadIcon />
        {t("updates.chip")}
      </button>
      {open && <UpdatesPopover store={store} clipboard={clipboard} />}
    </div>
  );
}

function UpdatesPopover({ store, clipboard }: { store: UpdatesStore; clipboard: ClipboardService }) {
  const { t } = useI18n();
  return (
    <div className="updates__popover" role="dialog" aria-labelledby="updates-title">
      <div className="updates__head">
        <h3 id="updates-title">{t("updates.title")}</h3>
        <button type="button" className="updates__close" aria-label="Close" title="Close" onClick={() => store.getState().setOpen(false)}>
          <CloseIcon />
        </button>
      </div>
      <CliRow store={store} />
      <AppRow store={store} />
      <ReleaseNotes store={store} />
      <UpgradeProgressBar store={store} />
      <ManualSection store={store} clipboard={clipboard} />
    </div>
  );
}

function CliRow({ store }: { store: UpdatesStore }) {
  const { t } = useI18n();
  const cliState = useUpdates(store, (s) => s.cliState);
  const available = useUpdates(store, (s) => s.cliAvailable);
  const offer = available && cliState !== "done";
  const line = cliState === "done" ? "updates.cli.done" : available ? "updates.cli.available" : "updates.cli.upToDate";
  return (
    <section className="updates__row" aria-label={t("updates.cli.title")}>
      <div className="updates__text">
        <strong>{t("updates.cli.title")}</strong>
        <span>{t(line)}</span>
      </div>
      {offer && (
        <Button variant="primary" size="sm" disabled={cliState === "updating"} onClick={() => void store.getState().updateCli()}>
          {t(cliState === "updating" ? "updates.cli.updating" : "updates.cli.update")}
        </Button>
      )}
      {cliState === "done" && (
        <span className="updates__done">
          <CheckIcon />
        </span>
      )}
    </section>
  );
}

function AppRow({ store }: { store: UpdatesStore }) {
  const { t } = useI18n();
  const appState = useUpdates(store, (s) => s.appState);
  const check = useUpdates(store, (s) => s.appCheck);
  const offer = useUpdates(store, appOffered);
  return (
    <section className="updates__row" aria-label={t("updates.app.title")}>
      <div className="updates__text">
        <strong>{t("updates.app.title")}</strong>
        <AppLine store={store} />
      </div>
      {offer && check?.can_auto_upgrade === true && appState !== "failed" && (
        <Button variant="primary" size="sm" disabled={appState === "upgrading"} onClick={() => void store.getState().upgradeApp()}>
          {t(appState === "upgrading" ? "updates.app.upgrading" : "updates.app.upgrade")}
        </Button>
      )}
      {appState === "done" && (
        <Button variant="primary" size="sm" onClick={() => void store.getState().restart()}>
          <RefreshIcon />
          {t("updates.app.restart")}
        </Button>
      )}
    </section>
  );
}

// Only this line and the progress bar follow the upgrade's output as it streams.
function AppLine({ store }: { store: UpdatesStore }) {
  const { t } = useI18n();
  const appState = useUpdates(store, (s) => s.appState);
  const check = useUpdates(store, (s) => s.appCheck);
  const phase = useUpdates(store, (s) => s.progress?.phase ?? "working");
  if (appState === "done") return <span>{t("updates.app.done")}</span>;
  if (appState === "failed") return <span>{t("updates.app.failed")}</span>;
  if (appState === "upgrading") return <span role="status">{t(`updates.app.phase.${phase}`)}</span>;
  if (check === null) return <span>{t("updates.app.checking")}</span>;
  if (check.update_available) return <span>{t("updates.app.available", { version: check.latest })}</span>;
  return <span>{t("updates.app.upToDate")}</span>;
}

const ReleaseNotes = memo(function ReleaseNotes({ store }: { store: UpdatesStore }) {
  const { t } = useI18n();
  const notes = useUpdates(store, (s) => (appOffered(s) && s.appState !== "upgrading" && s.appState !== "failed" ? s.appCheck?.notes : undefined));
  if (notes === undefined) return null;
  return (
    <div className="updates__notes">
      <span className="updates__notes-label">{t("updates.app.notes")}</span>
      {noteLines(notes).map((line, index) => {
        if (line.kind === "gap") return <div key={index} className="updates__gap" />;
        if (line.kind === "title") return <h4 key={index}>{line.text}</h4>;
        if (line.kind === "heading") return <h5 key={index}>{line.text}</h5>;
        if (line.kind === "bullet") return <p key={index}>{`• ${line.text}`}</p>;
        return <p key={index}>{line.text}</p>;
      })}
    </div>
  );
});

function UpgradeProgressBar({ store }: { store: UpdatesStore }) {
  const { t } = useI18n();
  const upgrading = useUpdates(store, (s) => s.appState === "upgrading");
  const line = useUpdates(store, (s) => s.progress?.line ?? "");
  if (!upgrading) return null;
  return (
    <div className="updates__progress">
      <div className="updates__bar" role="progressbar" aria-label={t("updates.app.upgrading")} />
      <code className="updates__line">{line}</code>
    </div>
  );
}

function ManualSection({ store, clipboard }: { store: UpdatesStore; clipboard: ClipboardService }) {
  const { t } = useI18n();
  const offer = useUpdates(store, appOffered);
  const check = useUpdates(store, (s) => s.appCheck);
  const failed = useUpdates(store, (s) => s.appState === "failed");
  const logPath = useUpdates(store, (s) => s.logPath);
  const [copied, markCopied] = useCopied(kCopiedMarkMs);
  if (!offer || check === null || (check.can_auto_upgrade && !failed)) return null;
  const command = manualUpgradeCommand(check.installChannel);
  const copy = async () => {
    if ((await clipboard.writeText(command)).ok) markCopied();
  };
  return (
    <div className="updates__manual">
      <span>{t("updates.app.manual")}</span>
      <code className="updates__command">{command}</code>
      <div className="updates__manual-actions">
        <Button size="sm" onClick={() => void copy()}>
          {copied ? <CheckIcon /> : <CopyIcon />}
          {t(copied ? "updates.copied" : "updates.copy")}
        </Button>
        {failed && (
          <>
            <Button size="sm" onClick={() => void store.getState().revealLog()}>
              {t("updates.app.revealLog")}
            </Button>
            {logPath !== null && (
              <code className="updates__log-path" title={logPath}>
                {logPath}
              </code>
            )}
          </>
        )}
      </div>
    </div>
  );
}
