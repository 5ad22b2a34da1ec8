import { act, fireEvent, render } from "@testing-library/react";

import { ActivityLog } from "../activity/ActivityLog";
import { ControlledBrowserPanel } from "../browser/ControlledBrowserPanel";
import { GeneralSettingsPane } from "../general/GeneralSettingsPane";
import { I18nProvider } from "../i18n";
import enTable from "../i18n/en.json";
import zhTable from "../i18n/zh.json";
import { McpServersPane } from "../mcp/McpServersPane";
import { FolderSyncPanel } from "../sync/FolderSyncPanel";
import { UpdatesMenu } from "../updates/UpdatesMenu";
import { createUpdatesStore } from "../updates/updates_store";
import { mockBackend } from "./mock_backend";

const keys = new Set(Object.keys(enTable));
// English texts long enough that a Chinese page showing them would be a miss (brand names
// and paths read the same in both tables).
const zh: Record<string, string> = zhTable;
const englishTexts = Object.entries(enTable as Record<string, string>)
  .filter(([key, text]) => text.length > 12 && zh[key] !== text)
  .map(([, text]) => text);

const backend = () =>
  mockBackend({
    agent_shell_log_events: async () => [
      { kind: "link", op: "none", summary: "connected", body: [], ts: null },
      { kind: "operation", op: "exec", summary: "ls", body: ["a"], ts: null },
    ],
    sync_list: async () => [{ id: "f", path: "/p", enabled: true, running: true, total: 2, synced: 1, errored: 1, errors: [{ rel_path: "x", error: "y" }] }],
    browser_status: async () => ({ running: true, port: 9333, chrome_path: "/usr/bin/chromium" }),
    mcp_servers_get: async () => ({ servers: [{ id: "m", command: "npx", args: ["-y"], env: ["A=b"], enabled: true }] }),
    mcp_servers_status: async () => [],
    settings_get: async () => ({ managed_path: "/k", active_path: null, binaries: [{ path: "/k", label: "", managed: true, exists: false, version: null, is_active: true }] }),
    cli_update_check: async () => ({ update_available: true, raw: "" }),
    app_update_check: async () => ({ update_available: true, current: "1", latest: "2", can_auto_upgrade: false, installChannel: "cask", notes: "- x" }),
  });

describe("the activity, sync, browser, tool-server, general and update screens in Chinese", () => {
  it("show no text key and no English table text", async () => {
    const { api, client } = backend();
    const updates = createUpdatesStore({ api, logError: () => {}, later: () => {}, uncaught: () => {} });
    render(
      <I18nProvider initialLocale="zh">
        <ActivityLog api={api} />
        <FolderSyncPanel api={api} client={client} />
        <ControlledBrowserPanel api={api} />
        <McpServersPane api={api} />
        <GeneralSettingsPane api={api} />
        <UpdatesMenu store={updates} client={client} />
      </I18nProvider>,
    );
    await act(async () => new Promise((r) => setTimeout(r, 10)));
    for (const button of document.querySelectorAll("button[aria-expanded]")) fireEvent.click(button);
    fireEvent.click([...document.querySelectorAll("button")].find((b) => b.classList.contains("mcp__open-form")) as HTMLElement);
    const shown = [
      document.body.innerText ?? document.body.textContent ?? "",
      ...[...document.querySelectorAll("[aria-label],[title],[placeholder]")].flatMap((node) =>
        ["aria-label", "title", "placeholder"].map((name) => node.getAttribute(name) ?? ""),
      ),
    ];
    const words = shown.join("\n").split(/[\s:]+/);
    expect(words.filter((word) => keys.has(word))).toEqual([]);
    const text = shown.join("\n");
    expect(englishTexts.filter((english) => text.includes(english))).toEqual([]);
    expect(document.querySelector(".updates__popover")).not.toBeNull();
  });
});
