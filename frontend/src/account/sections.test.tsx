import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { I18nProvider, translate } from "../i18n";
import { createSettingsPanelStore } from "../shell/settings_panel_store";
import { createThemeStore } from "../theme";
import { createToastQueue } from "../ui/toast_queue";
import { createAgentConfigStore, type AgentConfigEntry } from "./agent_config_store";
import { channelBound } from "./channels";
import { LarkChannelRow, TelegramChannelRow, WechatChannelRow } from "./ChannelRows";
import { createProfileStore } from "./profile_store";
import type { SettingsDeps } from "./settings_deps";
import { SettingsShell } from "./SettingsShell";
import { fakeSettingsDeps } from "./settings_test_deps";

const en = (key: string) => translate("en", key);

const kProfile = {
  userInfoId: "123",
  agentName: "",
  agentCreature: "kestrel",
  agentVibe: "calm",
  email: "a@b.c",
  githubAccountId: "gh1",
  tgPushMuted: false,
  wechatPushMuted: true,
  feishuPushMuted: false,
};

function setUp(deps: SettingsDeps = fakeSettingsDeps(), profile: unknown = kProfile, configGet?: (entry: AgentConfigEntry) => Promise<unknown>) {
  const panel = createSettingsPanelStore();
  const fetchProfile = vi.fn(async () => profile);
  const profiles = createProfileStore({ fetch: fetchProfile, now: () => Date.now() });
  const configs = createAgentConfigStore({ get: vi.fn(configGet ?? (async () => ({ enabled: false }))), now: () => Date.now() });
  const toasts = createToastQueue();
  render(
    <I18nProvider>
      <SettingsShell panel={panel} profiles={profiles} configs={configs} deps={deps} theme={createThemeStore(() => localStorage)} toasts={toasts} />
    </I18nProvider>,
  );
  return { panel, profiles, configs, fetchProfile, toasts, deps };
}

const openAt = (panel: ReturnType<typeof createSettingsPanelStore>, section: string) => act(async () => panel.getState().open(section));
const main = () => screen.getByRole("main");

beforeEach(() => localStorage.clear());

describe("channel rows", () => {
  const openPage = vi.fn();
  it.each([
    ["a failed request", TelegramChannelRow, null, [en("account.telegram.title")], null],
    ["no bot", TelegramChannelRow, { bot: null }, [en("account.telegram.subtitleShort"), en("account.connect")], false],
    [
      "a pending bot with its code",
      TelegramChannelRow,
      { bot: { bot_username: "kbot", status: "pending", verify_code: "X1" } },
      ["@kbot", en("account.telegram.status.pending"), `${en("account.telegram.codeHint")}: X1`, en("account.connect.manage")],
      false,
    ],
    ["an active bot", TelegramChannelRow, { bot: { bot_username: "kbot", status: "active", verify_code: "X1" } }, ["@kbot", en("account.telegram.status.active")], true],
    ["a stopped WeChat", WechatChannelRow, { connection: { status: "stopped" } }, [`${en("account.wechat.statusOffline")} ${en("account.wechat.statusOffline")}`], false],
    ["a WeChat error", WechatChannelRow, { connection: { status: "error", error_message: "QR expired" } }, ["QR expired"], false],
    ["a nameless Lark app", LarkChannelRow, { app: { id: 42, domain: "lark", status: "pending" } }, [`Lark ${en("account.feishu.international")}`, "App #42"], false],
    ["a running Feishu app", LarkChannelRow, { app: { id: 1, bot_name: "Bee", domain: "feishu", status: "running" } }, [`Lark ${en("account.feishu.china")}`, "Bee"], true],
  ] as const)("with %s shows its texts and gives the bound flag", (_, Row, reply, texts, bound) => {
    const { container } = render(
      <I18nProvider>
        <Row reply={reply} openPage={openPage} />
      </I18nProvider>,
    );
    const text = container.textContent?.replace(/\s+/g, " ") ?? "";
    for (const expected of texts) expect(text).toContain(expected);
    expect(channelBound(reply)).toBe(bound);
    if (reply === null) expect(container.querySelector("button")).toBeNull();
  });

  it("colours the pills by the channel's table and leaves an unknown status blank", () => {
    const { container } = render(
      <I18nProvider>
        <LarkChannelRow reply={{ app: { id: 1, status: "pending" } }} openPage={openPage} />
        <WechatChannelRow reply={{ connection: { status: "scanning" } }} openPage={openPage} />
        <TelegramChannelRow reply={{ bot: { bot_username: "b", status: "weird" } }} openPage={openPage} />
      </I18nProvider>,
    );
    const pills = [...container.querySelectorAll(".account-status-pill")].map((p) => [p.className, p.textContent]);
    expect(pills).toEqual([
      ["account-status-pill", en("account.feishu.statusPending")],
      ["account-status-pill account-status-pill--orange", en("account.wechat.statusScanning")],
      ["account-status-pill", ""],
    ]);
  });
});

describe("Profile and Linked accounts", () => {
  it("shows the derived name, the vibe line and the user id, and copies the id", async () => {
    const { panel, deps } = setUp();
    await openAt(panel, "profile");
    await screen.findByText("Agent123");
    expect(screen.getByText("kestrel · calm")).toBeInTheDocument();
    fireEvent.click(within(main()).getByRole("button", { name: en("account.copy") }));
    await waitFor(() => expect(within(main()).getByRole("button", { name: en("account.copied") })).toBeInTheDocument());
    expect(deps.clipboard.writeText).toHaveBeenCalledWith("123");
  });

  it("copies the id through the hidden text area when the clipboard refuses", async () => {
    const { panel } = setUp(fakeSettingsDeps({ clipboard: { writeText: vi.fn(async () => ({ ok: false, bytes: 0, backend: "none" })), readText: vi.fn() } }));
    document.execCommand = vi.fn(() => true);
    try {
      await openAt(panel, "profile");
      await screen.findByText("Agent123");
      fireEvent.click(within(main()).getByRole("button", { name: en("account.copy") }));
      await waitFor(() => expect(within(main()).getByRole("button", { name: en("account.copied") })).toBeInTheDocument());
      expect(document.execCommand).toHaveBeenCalledWith("copy");
    } finally {
      delete (document as { execCommand?: unknown }).execCommand;
    }
  });

  it("says not signed in and has no id row without a name or an id", async () => {
    const { panel } = setUp(fakeSettingsDeps(), { agentCreature: "kestrel" });
    await openAt(panel, "profile");
    await screen.findByText(en("account.identityUnknown"));
    expect(screen.queryByText(en("account.userId"))).toBeNull();
  });

  it("asks for the channels at every opening and the profile once while fresh", async () => {
    const { panel, deps, fetchProfile } = setUp();
    await openAt(panel, "profile");
    act(() => panel.getState().close());
    await openAt(panel, "profile");
    expect(deps.telegram).toHaveBeenCalledTimes(2);
    expect(fetchProfile).toHaveBeenCalledTimes(1);
  });

  it("drops channel replies that settle after the dialog closed", async () => {
    let answer: (value: unknown) => void = () => {};
    const deps = fakeSettingsDeps({ telegram: vi.fn(() => new Promise((resolve) => (answer = resolve))) });
    const { panel } = setUp(deps);
    await openAt(panel, "profile");
    act(() => panel.getState().close());
    await act(async () => answer({ bot: { bot_username: "late", status: "active" } }));
    await openAt(panel, "profile");
    expect(screen.queryByText("@late")).toBeNull();
  });

  it("marks linked tiles and opens the account page from every tile", async () => {
    const { panel, deps } = setUp();
    await openAt(panel, "linked");
    const tiles = await within(main()).findAllByRole("button");
    expect(tiles.map((tile) => tile.getAttribute("data-linked"))).toEqual(["false", "false", "false", "false", "false", "true", "true", "false"]);
    fireEvent.click(tiles[0] as HTMLElement);
    expect(deps.openPage).toHaveBeenCalledWith("https://kestrelonhub.app/account");
  });

  it("shows the load error in every profile section when no profile arrived", async () => {
    const panel = createSettingsPanelStore();
    const profiles = createProfileStore({ fetch: async () => Promise.reject("container not ready"), now: () => Date.now() });
    render(
      <I18nProvider>
        <SettingsShell panel={panel} profiles={profiles} deps={fakeSettingsDeps()} toasts={createToastQueue()} />
      </I18nProvider>,
    );
    for (const section of ["profile", "linked", "notification"]) {
      await openAt(panel, section);
      expect(await screen.findByText(en("account.errorTitle"))).toBeInTheDocument();
      expect(screen.getByText("container not ready")).toBeInTheDocument();
    }
  });
});

describe("Notification", () => {
  const switchOf = (label: string) => screen.getByRole("switch", { name: en(label) });

  it("gates each push switch on its channel and sends the mute flag, then re-reads the profile", async () => {
    const deps = fakeSettingsDeps({
      telegram: vi.fn(async () => ({ bot: { status: "active" } })),
      wechat: vi.fn(async () => ({ connection: null })),
      feishu: vi.fn(async () => Promise.reject("offline")),
    });
    const { panel, fetchProfile } = setUp(deps);
    await openAt(panel, "notification");
    await waitFor(() => expect(switchOf("account.field.wechatPush")).toBeDisabled());
    expect(screen.getByText(en("account.notifications.notConnected"))).toBeInTheDocument();
    expect(switchOf("account.field.tgPush")).toHaveAttribute("aria-checked", "true");
    expect(switchOf("account.field.feishuPush")).toBeEnabled();
    fireEvent.click(switchOf("account.field.tgPush"));
    await waitFor(() => expect(fetchProfile).toHaveBeenCalledTimes(2));
    expect(deps.updateAgentSettings).toHaveBeenCalledWith({ tg_push_muted: true });
  });

  it("a refused change leaves the profile alone", async () => {
    const deps = fakeSettingsDeps({
      feishu: vi.fn(async () => Promise.reject("offline")),
      updateAgentSettings: vi.fn(async () => Promise.reject({ kind: "server", status: 500 })),
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { panel, fetchProfile } = setUp(deps);
    await openAt(panel, "notification");
    await waitFor(() => expect(switchOf("account.field.feishuPush")).toBeEnabled());
    fireEvent.click(switchOf("account.field.feishuPush"));
    await waitFor(() => expect(warn).toHaveBeenCalledWith("[notif] toggle failed", { kind: "server", status: 500 }));
    expect(fetchProfile).toHaveBeenCalledTimes(1);
    warn.mockRestore();
  });
});

describe("Preferences behaviour switches", () => {
  const refusal = () => screen.getByRole("switch", { name: en("account.preferences.refusal.title") });
  const delegate = () => screen.getByRole("switch", { name: en("account.preferences.delegate.title") });

  it("shows the timezone and the three switches from the service", async () => {
    const { panel } = setUp(fakeSettingsDeps(), kProfile, async (entry) => ({ enabled: entry === "advisor" }));
    await openAt(panel, "preferences");
    await waitFor(() => expect(refusal()).toHaveAttribute("aria-checked", "true"));
    expect(delegate()).toHaveAttribute("aria-checked", "false");
    expect(screen.getByRole("button", { name: en("account.preferences.timezone") })).toHaveTextContent(Intl.DateTimeFormat().resolvedOptions().timeZone);
  });

  it("moves a switch at once, holds it busy until the service answers, and keeps the service's record", async () => {
    let answer: (value: unknown) => void = () => {};
    const deps = fakeSettingsDeps({ setConfig: vi.fn(() => new Promise((resolve) => (answer = resolve))) });
    const { panel, configs } = setUp(deps);
    await openAt(panel, "preferences");
    await waitFor(() => expect(refusal()).toBeEnabled());
    fireEvent.click(refusal());
    expect(refusal()).toHaveAttribute("aria-checked", "true");
    expect(refusal()).toBeDisabled();
    fireEvent.click(delegate());
    expect(deps.setConfig).toHaveBeenCalledTimes(1);
    await act(async () => answer({ enabled: true, model: "m" }));
    expect(refusal()).toBeEnabled();
    expect(configs.getState().entries.advisor.data).toEqual({ enabled: true, model: "m" });
  });

  it("flipping Delegate with no record sends true; a refusal puts it back and shows the service's error", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const deps = fakeSettingsDeps({ setConfig: vi.fn(async () => Promise.reject({ kind: "server", status: 502, detail: '{"message":"upstream down"}' })) });
    const { panel } = setUp(deps, kProfile, async () => Promise.reject({ kind: "server", status: 503, detail: "no container" }));
    await openAt(panel, "preferences");
    await screen.findByText(en("account.preferences.waitingForContainer"));
    fireEvent.click(delegate());
    expect(await screen.findByRole("alert")).toHaveTextContent(/^upstream down$/);
    expect(deps.setConfig).toHaveBeenCalledWith("delegate", true);
    expect(delegate()).toHaveAttribute("aria-checked", "false");
    expect(warn).toHaveBeenCalledWith("[preferences] delegate toggle failed", expect.anything());
    warn.mockRestore();
  });
});

describe("Copy diagnostics", () => {
  it.each([
    ["copied", fakeSettingsDeps(), "success", "settings.diagnostics.copied"],
    [
      "refused by the clipboard",
      fakeSettingsDeps({ clipboard: { writeText: vi.fn(async () => ({ ok: false, bytes: 0, backend: "none" })), readText: vi.fn() } }),
      "error",
      "settings.diagnostics.failed",
    ],
    ["without a diagnostics record", fakeSettingsDeps({ diagnostics: vi.fn(async () => Promise.reject("no window")) }), "error", "settings.diagnostics.failed"],
  ] as const)("%s raises its toast", async (_, deps, status, key) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { panel, toasts } = setUp(deps);
    await openAt(panel, "general");
    fireEvent.click(screen.getByRole("button", { name: en("settings.diagnostics.copy") }));
    await waitFor(() => expect(toasts.getState().toasts).toHaveLength(1));
    expect(toasts.getState().toasts[0]).toMatchObject({ status, title: en(key), autoClose: status === "success" ? 2500 : 3000 });
    warn.mockRestore();
  });
});
