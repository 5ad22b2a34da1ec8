import { useEffect } from "react";
import type { StoreApi } from "zustand/vanilla";

import { CommandPolicyPane } from "../bridge/CommandPolicyPane";
import { FilePolicyPane } from "../bridge/FilePolicyPane";
import { IdentityPane } from "../bridge/IdentityPane";
import { PolicyChangedNotice } from "../bridge/PolicyChangedNotice";
import { useShellRestart } from "../bridge/ShellRestartProvider";
import { GeneralSettingsPane } from "../general/GeneralSettingsPane";
import { useI18n } from "../i18n";
import { McpServersPane } from "../mcp/McpServersPane";
import type { SessionStore } from "../session/session_store";
import { kNotAvailableNotice } from "../shell/PlaceholderPane";
import { settingsPanelStore, useSettingsPanel, type SettingsPanelStore } from "../shell/settings_panel_store";
import type { ThemeState } from "../theme";
import { CloseIcon } from "../ui/icons";
import type { ToastQueue } from "../ui/toast_queue";
import { LogOutButton } from "./LogOutButton";
import { PreferencesSection } from "./PreferencesSection";
import { profileStore, type ProfileStore } from "./profile_store";
import { kSettingsSections, sectionOf, type SettingsSection } from "./settings_sections";
import "./account.css";

export interface SettingsShellProps {
  panel?: SettingsPanelStore;
  profiles?: ProfileStore;
  session?: SessionStore;
  theme?: StoreApi<ThemeState>;
  toasts?: ToastQueue;
}

// A change to the tool servers takes effect at the bridge's next start, so the pane offers
// the restart the policy panes offer.
function McpServersSection() {
  const { markPolicyChanged } = useShellRestart();
  return <McpServersPane onPolicyChanged={markPolicyChanged} notice={<PolicyChangedNotice />} />;
}

// The account and agent settings: a modal over the main window with the sections in a
// navigation column and the chosen one beside it. Sections not in this version say so.
export function SettingsShell({ panel = settingsPanelStore, profiles = profileStore, session, theme, toasts }: SettingsShellProps) {
  const { t } = useI18n();
  const open = useSettingsPanel((s) => s.section !== null, panel);
  const current = sectionOf(useSettingsPanel((s) => s.section, panel) ?? "profile");
  const { close, open: show } = panel.getState();

  useEffect(() => {
    if (!open) return;
    void profiles.getState().fetchProfile();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") panel.getState().close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, panel, profiles]);

  if (!open) return null;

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

  return (
    <div
      className="modal-backdrop"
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
            <LogOutButton onStart={close} session={session} toasts={toasts} />
          </div>
        </nav>
        <main className="settings__main">
          <h2 id="settings-heading">{t(current.labelKey)}</h2>
          {current.id === "preferences" ? (
            <PreferencesSection profiles={profiles} theme={theme} />
          ) : current.id === "identity" ? (
            <IdentityPane />
          ) : current.id === "execPolicy" ? (
            <CommandPolicyPane />
          ) : current.id === "filePolicy" ? (
            <FilePolicyPane />
          ) : current.id === "general" ? (
            <GeneralSettingsPane />
          ) : current.id === "mcpServers" ? (
            <McpServersSection />
          ) : (
            <div className="placeholder" data-placeholder={current.labelKey}>
              <p>{kNotAvailableNotice}</p>
            </div>
          )}
        </main>
      </div>
    </div>
  );
}
