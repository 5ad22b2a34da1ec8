// The settings' sections in navigation order: the account group, then the agent group.
export type SectionGroup = "account" | "agent";

export interface SettingsSection {
  id: string;
  group: SectionGroup;
  labelKey: string;
}

export const kSettingsSections: readonly SettingsSection[] = [
  { id: "profile", group: "account", labelKey: "account.tab.profile" },
  { id: "linked", group: "account", labelKey: "account.tab.linked" },
  { id: "preferences", group: "account", labelKey: "account.tab.preferences" },
  { id: "notification", group: "account", labelKey: "account.tab.notification" },
  { id: "security", group: "account", labelKey: "account.tab.security" },
  { id: "general", group: "agent", labelKey: "settings.section.general" },
  { id: "identity", group: "agent", labelKey: "settings.section.identity" },
  { id: "execPolicy", group: "agent", labelKey: "settings.section.execPolicy" },
  { id: "filePolicy", group: "agent", labelKey: "settings.section.filePolicy" },
  { id: "mcpServers", group: "agent", labelKey: "settings.section.mcpServers" },
  { id: "techlabs", group: "agent", labelKey: "settings.section.techlabs" },
];

// A section the store names but the table does not know opens the first one, so the
// dialog never shows an empty pane.
export function sectionOf(id: string): SettingsSection {
  return kSettingsSections.find((section) => section.id === id) ?? (kSettingsSections[0] as SettingsSection);
}
