import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";

import { commands } from "../backend/commands";
import { formatError } from "../backend/errors";
import { useBackendEvent } from "../backend/events";
import type { VezazarudActionResult, VezazarudStatus } from "../backend/records";
import { useI18n } from "../i18n";
import { pagePlatform } from "../shell/page_platform";
import { pageClipboard } from "../ui/page_clipboard";
import type { ClipboardService } from "../ui/clipboard";
import { Button, Field, Skeleton } from "../ui/primitives";
import { toastQueue, type ToastQueue } from "../ui/toast_queue";
import { actionOutcome, logLine, machineChecks, type VezazarudAction, type VezazarudBusy } from "./techlabs_state";
import { kVezazarudLinks } from "./vezazarud_links";
import "./techlabs.css";

export interface TechLabsPaneProps {
  toasts?: ToastQueue | undefined;
  clipboard?: ClipboardService | undefined;
  openUrl?: ((url: string) => Promise<unknown>) | undefined;
}

const kRun: Record<VezazarudAction, (modelId: string) => Promise<VezazarudActionResult>> = {
  install: () => commands.vezazarudInstall(),
  model: (modelId) => commands.vezazarudDownloadModel({ modelId }),
  start: () => commands.vezazarudStart(),
  stop: () => commands.vezazarudStop(),
};

function Block({ title, open, onToggle, copy, children }: { title: string; open: boolean; onToggle: (open: boolean) => void; copy: () => void; children: ReactNode }) {
  const { t } = useI18n();
  return (
    <details className="techlabs__block" open={open} onToggle={(event) => onToggle(event.currentTarget.open)}>
      <summary>
        {title}
        <Button
          size="sm"
          variant="ghost"
          onClick={(event) => {
            event.preventDefault();
            copy();
          }}
        >
          {t("techlabs.vezazarud.copy")}
        </Button>
      </summary>
      {children}
    </details>
  );
}

// Opting this machine into Vezazarud: every step is a backend command; the pane guides,
// shows what the installer prints, and copies.
export function TechLabsPane({ toasts = toastQueue, clipboard = pageClipboard, openUrl = pagePlatform.openUrl }: TechLabsPaneProps) {
  const { t } = useI18n();
  const [status, setStatus] = useState<VezazarudStatus | null>(null);
  const [busy, setBusy] = useState<VezazarudBusy>(null);
  const [output, setOutput] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [modelId, setModelId] = useState("");
  const [liveLog, setLiveLog] = useState<string[]>([]);
  const [fullLog, setFullLog] = useState<string | null>(null);
  const [fullOpen, setFullOpen] = useState(false);
  const [rawOpen, setRawOpen] = useState(false);
  const busyRef = useRef<VezazarudBusy>(null);
  // The full log is asked for once per install, however often its block toggles.
  const logAsked = useRef(false);
  const logEnd = useRef<HTMLPreElement | null>(null);

  const mark = (next: VezazarudBusy) => {
    busyRef.current = next;
    setBusy(next);
  };

  const readStatus = async () => {
    try {
      setStatus(await commands.vezazarudStatus());
      return true;
    } catch (failure) {
      setError(formatError(failure));
      return false;
    }
  };

  const refresh = async () => {
    if (busyRef.current !== null) return;
    mark("refresh");
    if (await readStatus()) setError(null);
    mark(null);
  };

  useEffect(() => {
    const timer = setTimeout(() => void refresh(), 0);
    return () => clearTimeout(timer);
    // Read once when the pane opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useBackendEvent("vezazarud:progress", (line) => setLiveLog((lines) => [...lines, String(line)]));

  useLayoutEffect(() => {
    const frame = requestAnimationFrame(() => logEnd.current?.scrollTo?.({ top: logEnd.current.scrollHeight }));
    return () => cancelAnimationFrame(frame);
  }, [liveLog]);

  const run = async (action: VezazarudAction) => {
    if (busyRef.current !== null) return;
    mark(action);
    setError(null);
    setOutput(null);
    if (action === "install") {
      setLiveLog([]);
      setFullLog(null);
      logAsked.current = false;
    }
    try {
      const result = await kRun[action](modelId.trim());
      await readStatus();
      const outcome = actionOutcome(result);
      setOutput(outcome.output);
      setError(outcome.error);
    } catch (failure) {
      setError(formatError(failure));
    } finally {
      mark(null);
    }
  };

  // The user installs the profile in the system's settings and comes back to re-check;
  // whether the pane opened changes nothing here.
  const openProfiles = () => {
    commands.vezazarudOpenProfiles().catch((failure: unknown) => console.debug("vezazarud_open_profiles failed:", failure));
  };

  const copy = async (text: string) => {
    let ok = false;
    try {
      ok = (await clipboard.writeText(text)).ok;
    } catch {
      ok = false;
    }
    toasts.getState().push(
      ok
        ? { title: t("techlabs.vezazarud.copied"), status: "success", autoClose: 2000 }
        : { title: t("techlabs.vezazarud.copyFailed"), status: "error", autoClose: 3000 },
    );
  };

  const openFullLog = (open: boolean) => {
    setFullOpen(open);
    if (!open || logAsked.current) return;
    logAsked.current = true;
    commands.vezazarudInstallLogTail({}).then(
      (text) => setFullLog(typeof text === "string" ? text : String(text)),
      () => setFullLog(t("techlabs.vezazarud.noLog")),
    );
  };

  const visit = (url: string) => openUrl(url).catch((failure: unknown) => console.warn("[techlabs] openUrl failed", failure));

  if (!status) {
    return (
      <div className="techlabs" aria-busy="true">
        <Skeleton lines={3} />
        {error && <p className="techlabs__error" role="alert">{error}</p>}
      </div>
    );
  }

  const anyBusy = busy !== null;
  const checks = machineChecks(status);
  const checkLabel = (id: string) =>
    id === "ram"
      ? t("techlabs.vezazarud.check.ram", { ram: String(status.ramGb) })
      : id === "macos"
        ? t("techlabs.vezazarud.check.macos", { v: status.macosVersion })
        : t(`techlabs.vezazarud.check.${id}`);
  const blockerText = (code: string) => (["arm64", "ram", "sip"].includes(code) ? t(`techlabs.vezazarud.blocker.${code}`) : code);
  const installLabel =
    busy === "install"
      ? t("techlabs.vezazarud.busy.install")
      : status.installed
        ? t("techlabs.vezazarud.installedAt", { v: status.version ?? "?" })
        : t("techlabs.vezazarud.installBtn");

  return (
    <div className="techlabs">
      <header className="techlabs__head">
        <h3>{t("techlabs.vezazarud.title")}</h3>
        <p className="prefs__hint">{t("techlabs.vezazarud.hint")}</p>
      </header>
      <div className="techlabs__card">
        <p>
          {t("techlabs.vezazarud.intro")
            .split("{site}")
            .flatMap((part, index) => (index === 0 ? [part] : [<span key={index} className="techlabs__site">{kVezazarudLinks.site}</span>, part]))}
        </p>
        <p className="prefs__hint">{t("techlabs.vezazarud.disclaimer")}</p>
      </div>

      <section className="techlabs__section" data-step="machine">
        <h4>{t("techlabs.vezazarud.machine")}</h4>
        <ul className="techlabs__checks">
          {checks.map((check) => (
            <li key={check.id} data-check={check.id} data-met={check.met}>
              <span className={check.met ? "techlabs__mark--met" : "techlabs__mark--unmet"} aria-hidden="true">
                {check.met ? "✓" : "✗"}
              </span>{" "}
              {checkLabel(check.id)}
            </li>
          ))}
        </ul>
        {status.blockers.length > 0 && (
          <p className="prefs__hint techlabs__blockers">
            {t("techlabs.vezazarud.ineligible")}
            {status.blockers.map(blockerText).join(" · ")}
          </p>
        )}
      </section>

      <section className="techlabs__section" data-step="install">
        <h4>{t("techlabs.vezazarud.step.install")}</h4>
        <p className="prefs__hint">{t("techlabs.vezazarud.step.installHint")}</p>
        <div className="techlabs__actions">
          <Button variant="primary" disabled={!status.eligible || anyBusy || status.installed} onClick={() => void run("install")}>
            {installLabel}
          </Button>
          <Button disabled={anyBusy} onClick={() => void refresh()}>
            {t("techlabs.vezazarud.refresh")}
          </Button>
        </div>
        {liveLog.length > 0 && (
          <Block title={t("techlabs.vezazarud.liveLog")} open={busy === "install"} onToggle={() => undefined} copy={() => void copy(liveLog.join("\n"))}>
            <pre className="techlabs__log" ref={logEnd}>
              {liveLog.map((line, i) => {
                const shown = logLine(line);
                return (
                  <span key={i} className={shown.stderr ? "techlabs__stderr" : undefined}>
                    {shown.text}
                    {"\n"}
                  </span>
                );
              })}
            </pre>
          </Block>
        )}
        <Block title={t("techlabs.vezazarud.fullLog")} open={fullOpen} onToggle={openFullLog} copy={() => fullLog !== null && void copy(fullLog)}>
          <pre className="techlabs__log">{fullLog ?? "…"}</pre>
        </Block>
        <p className="prefs__hint">{t("techlabs.vezazarud.issuesHint")}</p>
        <Button size="sm" onClick={() => void visit(kVezazarudLinks.issues)}>
          {t("techlabs.vezazarud.issuesBtn")}
        </Button>
      </section>

      {status.installed && !status.enrolled && (
        <section className="techlabs__section" data-step="enroll">
          <h4>{t("techlabs.vezazarud.step.enroll")}</h4>
          <p className="prefs__hint">{t("techlabs.vezazarud.step.enrollHint")}</p>
          <div className="techlabs__card">{t("techlabs.vezazarud.enrollExplain")}</div>
          <Button onClick={openProfiles}>{t("techlabs.vezazarud.openProfiles")}</Button>
          <Button disabled={anyBusy} onClick={() => void refresh()}>
            {t("techlabs.vezazarud.checkEnrolled")}
          </Button>
        </section>
      )}

      {status.installed && (
        <section className="techlabs__section" data-step="run">
          <h4>{t("techlabs.vezazarud.step.run")}</h4>
          <p className="prefs__hint">{t("techlabs.vezazarud.step.runHint")}</p>
          <div className="techlabs__pills">
            <span className={`techlabs__pill${status.enrolled ? " techlabs__pill--on" : ""}`}>
              {t(status.enrolled ? "techlabs.vezazarud.state.enrolled" : "techlabs.vezazarud.state.unenrolled")}
            </span>
            <span className={`techlabs__pill${status.daemonRunning ? " techlabs__pill--on" : ""}`}>
              {t(status.daemonRunning ? "techlabs.vezazarud.state.running" : "techlabs.vezazarud.state.stopped")}
            </span>
            {status.localModels !== null && (
              <span className="techlabs__pill">{t("techlabs.vezazarud.state.models", { n: String(status.localModels) })}</span>
            )}
          </div>
          <div className="techlabs__actions">
            <Field value={modelId} placeholder={t("techlabs.vezazarud.modelPlaceholder")} onChange={(event) => setModelId(event.target.value)} />
            <Button disabled={anyBusy || modelId.trim() === ""} onClick={() => void run("model")}>
              {busy === "model" ? t("techlabs.vezazarud.busy.model") : t("techlabs.vezazarud.modelBtn")}
            </Button>
          </div>
          <div className="techlabs__actions">
            <Button variant="primary" disabled={anyBusy} onClick={() => void run("start")}>
              {busy === "start" ? t("techlabs.vezazarud.busy.start") : t("techlabs.vezazarud.startBtn")}
            </Button>
            <Button disabled={anyBusy || !status.daemonRunning} onClick={() => void run("stop")}>
              {t("techlabs.vezazarud.stopBtn")}
            </Button>
          </div>
          <p className="prefs__hint">
            {t("techlabs.vezazarud.termsNote")} <span className="techlabs__site">({kVezazarudLinks.terms})</span>
          </p>
        </section>
      )}

      {error && (
        <p className="techlabs__error" role="alert">
          {error}
        </p>
      )}
      {output && (
        <Block title={t("techlabs.vezazarud.output")} open onToggle={() => undefined} copy={() => void copy(output)}>
          <pre className="techlabs__log">{output}</pre>
        </Block>
      )}
      {status.installed && status.statusText && (
        <Block title={t("techlabs.vezazarud.rawStatus")} open={rawOpen} onToggle={setRawOpen} copy={() => void copy(status.statusText ?? "")}>
          <pre className="techlabs__log">{status.statusText}</pre>
        </Block>
      )}
    </div>
  );
}
