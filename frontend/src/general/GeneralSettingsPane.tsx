import { useCallback, useEffect, useRef, useState } from "react";

import { commands, type BackendCommands } from "../backend/commands";
import { errorValue, formatError } from "../backend/errors";
import { reportAppError } from "../backend/events";
import type { BinaryInfo, SettingsView } from "../backend/records";
import { useI18n } from "../i18n";
import { liftoffStore, type LiftoffStore } from "../onboarding/liftoff_store";
import { TrashIcon } from "../ui/panel_icons";
import { Badge, Button, Field, Skeleton } from "../ui/primitives";
import "./general.css";

export type GeneralApi = Pick<
  BackendCommands,
  "settingsGet" | "settingsSetActive" | "settingsRemoveBinary" | "settingsAddBinary" | "settingsPickBinary" | "chatDebugReveal"
>;

export interface GeneralSettingsPaneProps {
  api?: GeneralApi;
  liftoff?: LiftoffStore;
}

// The text of a failed reveal: the hint for a log that does not exist yet, else the
// error's own text.
export function debugLogLine(error: unknown, empty: string): string {
  const text = formatError(error);
  const value = errorValue(error);
  const detail = typeof value === "object" && value !== null && "detail" in value ? String(value.detail) : "";
  return text.includes("no chat-debug log") || detail.includes("no chat-debug log") ? empty : text;
}

// The settings' "General" section: which tool binary the app runs, the first-run guide
// again, and the chat's diagnostic log.
export function GeneralSettingsPane({ api = commands, liftoff = liftoffStore }: GeneralSettingsPaneProps) {
  const { t } = useI18n();
  const [view, setView] = useState<SettingsView | null>(null);
  const [path, setPath] = useState("");
  const [label, setLabel] = useState("");
  const [adding, setAdding] = useState(false);
  const [logLine, setLogLine] = useState<string | null>(null);
  const live = useRef(true);

  const load = useCallback(async () => {
    const answer = await api.settingsGet();
    if (live.current) setView(answer);
  }, [api]);

  useEffect(() => {
    live.current = true;
    const timer = setTimeout(() => void load().catch(reportAppError), 0);
    return () => {
      live.current = false;
      clearTimeout(timer);
    };
  }, [load]);

  const change = (run: () => Promise<unknown>) => void run().then(load).catch(reportAppError);

  const add = async () => {
    const trimmed = path.trim();
    if (trimmed.length === 0 || adding) return;
    setAdding(true);
    try {
      await api.settingsAddBinary({ path: trimmed, label: label.trim() });
    } catch {
      // Nothing shows; the fields stay for another try.
      return;
    } finally {
      setAdding(false);
    }
    setPath("");
    setLabel("");
    await load().catch(reportAppError);
  };

  const browse = async () => {
    const picked = await api.settingsPickBinary().catch(() => null);
    if (typeof picked === "string" && live.current) setPath(picked);
  };

  const reveal = async () => {
    try {
      const shown = await api.chatDebugReveal();
      setLogLine(typeof shown === "string" ? shown : formatError(shown));
    } catch (error) {
      setLogLine(debugLogLine(error, t("settings.debugLog.empty")));
    }
  };

  if (view === null) {
    return (
      <div className="general" aria-busy="true">
        <Skeleton lines={1} />
        <Skeleton lines={2} />
        <hr />
        <Skeleton lines={2} />
      </div>
    );
  }

  return (
    <div className="general">
      <section aria-labelledby="general-binaries">
        <h3 id="general-binaries">{t("settings.title")}</h3>
        <p className="general__hint">{t("settings.hint")}</p>
        <ul className="general__binaries">
          {view.binaries.map((binary) => (
            <BinaryRow
              key={binary.path}
              binary={binary}
              onUse={() => change(() => api.settingsSetActive(binary.managed ? { path: null } : { path: binary.path }))}
              onRemove={() => change(() => api.settingsRemoveBinary({ path: binary.path }))}
            />
          ))}
        </ul>
      </section>
      <hr />
      <section aria-labelledby="general-add">
        <h3 id="general-add">{t("settings.addTitle")}</h3>
        <form
          className="general__add"
          onSubmit={(event) => {
            event.preventDefault();
            void add();
          }}
        >
          <div className="general__path">
            <Field aria-label={t("settings.pathPlaceholder")} placeholder={t("settings.pathPlaceholder")} value={path} onChange={(e) => setPath(e.target.value)} />
            <Button onClick={() => void browse()}>{t("settings.browse")}</Button>
          </div>
          <Field aria-label={t("settings.labelPlaceholder")} placeholder={t("settings.labelPlaceholder")} value={label} onChange={(e) => setLabel(e.target.value)} />
          <Button type="submit" variant="primary" disabled={path.trim().length === 0 || adding}>
            {t("settings.add")}
          </Button>
        </form>
      </section>
      <hr />
      <section aria-labelledby="general-liftoff">
        <h3 id="general-liftoff">{t("settings.gettingStarted")}</h3>
        <p className="general__hint">{t("settings.liftoff.hint")}</p>
        <Button variant="primary" onClick={() => liftoff.getState().openLiftoff()}>
          {t("settings.liftoff.replay")}
        </Button>
      </section>
      <hr />
      <section aria-labelledby="general-debug">
        <h3 id="general-debug">{t("settings.debugLog.title")}</h3>
        <p className="general__hint">{t("settings.debugLog.hint")}</p>
        <Button onClick={() => void reveal()}>{t("settings.debugLog.reveal")}</Button>
        {logLine !== null && (
          <p className="general__log" role="status">
            {logLine}
          </p>
        )}
      </section>
    </div>
  );
}

function BinaryRow({ binary, onUse, onRemove }: { binary: BinaryInfo; onUse(): void; onRemove(): void }) {
  const { t } = useI18n();
  const name = binary.managed ? t("settings.managed") : binary.label || binary.path;
  return (
    <li className="general__binary" data-active={binary.is_active ? "" : undefined}>
      <div className="general__binary-text">
        <div className="general__binary-name">
          <strong>{name}</strong>
          {binary.is_active && <Badge tone="success">{t("settings.active")}</Badge>}
          {!binary.exists && <Badge tone="warning">{t("settings.missing")}</Badge>}
          {binary.exists && binary.version !== null && <span className="general__version">{binary.version}</span>}
        </div>
        <code className="general__binary-path" title={binary.path}>
          {binary.path}
        </code>
      </div>
      {!binary.is_active && binary.exists && (
        <Button size="sm" aria-label={`${t("settings.use")}: ${name}`} onClick={onUse}>
          {t("settings.use")}
        </Button>
      )}
      {!binary.managed && (
        <Button variant="ghost" size="icon" title={t("settings.remove")} aria-label={`${t("settings.remove")}: ${name}`} onClick={onRemove}>
          <TrashIcon />
        </Button>
      )}
    </li>
  );
}
