import { useEffect, useRef, useState } from "react";
import type { StoreApi } from "zustand/vanilla";

import { CommandPolicyPane } from "../bridge/CommandPolicyPane";
import { FilePolicyPane } from "../bridge/FilePolicyPane";
import { IdentityPane } from "../bridge/IdentityPane";
import { PolicyChangedNotice } from "../bridge/PolicyChangedNotice";
import { useShellRestart } from "../bridge/ShellRestartProvider";
import { GeneralSettingsPane } from "../general/GeneralSettingsPane";
import { useI18n } from "../i18n";
import { McpServersPane } from "../mcp/McpServersPane";
import { settingsPanelStore, useSettingsPanel, type SettingsPanelStore } from "../shell/settings_panel_store";
import { TechLabsPane } from "../techlabs/TechLabsPane";
import type { ThemeState } from "../theme";
import { CloseIcon } from "../ui/icons";
import { toastQueue, type ToastQueue } from "../ui/toast_queue";
import { useLeaving } from "../ui/useLeaving";
import { agentConfigStore, type AgentConfigStore } from "./agent_config_store";
import { kNoChannelReplies, type ChannelReplies, type ChannelReply } from "./channels";
import { LinkedAccountsSection } from "./LinkedAccountsSection";
import { NotificationSection } from "./NotificationSection";
import { PreferencesSection } from "./PreferencesSection";
import { profileStore, type ProfileStore } from "./profile_store";
import { ProfileSection } from "./ProfileSection";
import { SecurityPane } from "../wallet/SecurityPane";
import { liveSettingsDeps, type SettingsDeps } from "./settings_deps";
import { kSettingsSections, sectionOf, type SettingsSection } from "./settings_sections";
import { buildUiDiagnostics } from "./ui_diagnostics";
import "./account.css";

export interface SettingsShellProps {
  panel?: SettingsPanelStore;
  profiles?: ProfileStore;
  configs?: AgentConfigStore;
  theme?: StoreApi<ThemeState>;
  toasts?: ToastQueue;
  deps?: SettingsDeps;
}

function asReply(result: PromiseSettledResult<unknown>): ChannelReply {
  if (result.status !== "fulfilled") return null;
  const value = result.value;
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

// The channel replies are asked afresh at each opening; a batch that settles after the
// dialog closed is dropped.
function useChannelReplies(open: boolean, deps: SettingsDeps): ChannelReplies {
  const [replies, setReplies] = useState<ChannelReplies>(kNoChannelReplies);
  useEffect(() => {
    if (!open) return;
    let live = true;
    setReplies(kNoChannelReplies);
    void Promise.allSettled([deps.telegram(), deps.wechat(), deps.feishu()]).then(([tg, wechat, feishu]) => {
      if (live && tg && wechat && feishu) setReplies({ tg: asReply(tg), wechat: asReply(wechat), feishu: asReply(feishu) });
    });
    return () => {
      live = false;
    };
  }, [open, deps]);
  return replies;
}

// A change to the tool servers takes effect at the bridge's next start, so the pane offers
// the restart the policy panes offer.
function McpServersSection() {
  const { markPolicyChanged } = useShellRestart();
  return <McpServersPane onPolicyChanged={markPolicyChanged} notice={<PolicyChangedNotice />} />;
}

// The account and agent settings: a modal over the main window with the sections in a
// navigation column and the chosen one beside it.
export function SettingsShell({
  panel = settingsPanelStore,
  profiles = profileStore,
  configs = agentConfigStore,
  theme,
  toasts = toastQueue,
  deps = liveSettingsDeps,
}: SettingsShellProps) {
  const { t } = useI18n();
  const open = useSettingsPanel((s) => s.section !== null, panel);
  const leaving = useLeaving(open);
  // While it fades out the dialog keeps showing the section it closed on.
  const section = useSettingsPanel((s) => s.section, panel);
  const lastSection = useRef(section ?? "profile");
  if (section !== null) lastSection.current = section;
  const current = sectionOf(lastSection.current);
  const { close, open: show } = panel.getState();
  const channels = useChannelReplies(open, deps);

  useEffect(() => {
    if (!open) return;
    void profiles.getState().fetchProfile();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") panel.getState().close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, panel, profiles]);

  if (!open && !leaving) return null;

  const copyDiagnostics = async () => {
    try {
      const text = await buildUiDiagnostics(deps.diagnostics);
      const result = await deps.clipboard.writeText(text);
      if (!result.ok) throw new Error("clipboard backend refused the write");
      toasts.getState().push({ title: t("settings.diagnostics.copied"), status: "success", autoClose: 2500 });
    } catch (error) {
      console.warn("[settings] copy diagnostics failed", error);
      toasts.getState().push({ title: t("settings.diagnostics.failed"), status: "error", autoClose: 3000 });
    }
  };

  const item = (section: SettingsSection) => (
    <button
      key={section.id}
      type="button"
      className="settings__nav-item"
      data-section={section.id}
      aria-current={section.id === current.id ? "page" : undefined}
      onClick={() => show(section.id)}
    >
      {t(section.labelKey)}
    </button>
  );

  const body = () => {
    switch (current.id) {
      case "profile":
        return <ProfileSection profiles={profiles} channels={channels} openPage={deps.openPage} clipboard={deps.clipboard} />;
      case "linked":
        return <LinkedAccountsSection profiles={profiles} openPage={deps.openPage} />;
      case "preferences":
        return <PreferencesSection profiles={profiles} theme={theme} configs={configs} setConfig={deps.setConfig} />;
      case "notification":
        return <NotificationSection profiles={profiles} channels={channels} update={deps.updateAgentSettings} />;
      case "security":
        return <SecurityPane />;
      case "general":
        return <GeneralSettingsPane />;
      case "identity":
        return <IdentityPane />;
      case "execPolicy":
        return <CommandPolicyPane />;
      case "filePolicy":
        return <FilePolicyPane />;
      case "mcpServers":
        return <McpServersSection />;
      case "techlabs":
        return <TechLabsPane toasts={toasts} />;
      default:
        return null;
    }
  };

  return (
    <div
      className="modal-backdrop"
      data-leaving={leaving || undefined}
      aria-hidden={leaving || undefined}
      inert={leaving}
      onClick={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div className="settings" role="dialog" aria-modal="true" aria-labelledby="settings-heading" data-section={current.id}>
        <nav className="settings__nav" aria-label={t("account.title")}>
          <button type="button" className="settings__close" aria-label={t("account.close")} title={t("account.close")} onClick={close}>
            <CloseIcon />
          </button>
          {kSettingsSections.filter((s) => s.group === "account").map(item)}
          <span className="settings__group">{t("settings.group.agent")}</span>
          {kSettingsSections.filter((s) => s.group === "agent").map(item)}
          <div className="settings__nav-foot">
            <button
              type="button"
              className="settings__nav-item settings__diagnostics"
              title={t("settings.diagnostics.hint")}
              onClick={() => void copyDiagnostics()}
            >
              {t("settings.diagnostics.copy")}
            </button>
          </div>
        </nav>
        <main className="settings__main">
          <h2 id="settings-heading">{t(current.labelKey)}</h2>
          {body()}
        </main>
      </div>
    </div>
  );
}
