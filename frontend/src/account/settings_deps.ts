import { commands } from "../backend/commands";
import { pageClipboard } from "../ui/page_clipboard";
import type { ClipboardService } from "../ui/clipboard";
import { openSitePage } from "./account_site";
import { kConfigSetters, type AgentConfigEntry } from "./agent_config_store";

// Turns one agent configuration on or off.
export type ConfigSetter = (entry: AgentConfigEntry, enabled: boolean) => Promise<unknown>;
// Sends the profile's push switches that changed.
export type AgentSettingsUpdate = (body: Record<string, boolean>) => Promise<unknown>;

// What the settings dialog asks of the backend beyond its stores; tests hand in their own.
export interface SettingsDeps {
  telegram(): Promise<unknown>;
  wechat(): Promise<unknown>;
  feishu(): Promise<unknown>;
  diagnostics(): Promise<unknown>;
  updateAgentSettings: AgentSettingsUpdate;
  setConfig: ConfigSetter;
  openPage(url: string): void;
  clipboard: ClipboardService;
}

export const liveSettingsDeps: SettingsDeps = {
  telegram: () => commands.chatTelegramBot(),
  wechat: () => commands.chatWechatConnection(),
  feishu: () => commands.chatFeishuApp(),
  diagnostics: () => commands.diagnosticsGet(),
  updateAgentSettings: (body) => commands.chatUpdateAgentSettings({ body }),
  setConfig: (entry, enabled) => kConfigSetters[entry](enabled),
  openPage: (url) => openSitePage(url),
  clipboard: pageClipboard,
};
