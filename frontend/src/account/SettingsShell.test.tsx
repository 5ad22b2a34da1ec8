import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { BackendError } from "../backend/client";
import { I18nProvider, translate } from "../i18n";
import { createSessionStore, type SessionDeps } from "../session/session_store";
import { createSettingsPanelStore } from "../shell/settings_panel_store";
import { createThemeStore } from "../theme";
import { createToastQueue } from "../ui/toast_queue";
import { createAgentConfigStore } from "./agent_config_store";
import { createProfileStore } from "./profile_store";
import type { SettingsDeps } from "./settings_deps";
import { fakeSettingsDeps } from "./settings_test_deps";
import { kSettingsSections } from "./settings_sections";
import { SettingsShell } from "./SettingsShell";

const en = (key: string) => translate("en", key);

function setUp(logout: SessionDeps["logout"] = async () => null, deps: SettingsDeps = fakeSettingsDeps()) {
  const panel = createSettingsPanelStore();
  const fetch = vi.fn(async () => ({ userInfoId: "123" }));
  const configs = createAgentConfigStore({ get: async () => ({ enabled: false }), now: () => Date.now() });
  const profiles = createProfileStore({ fetch, now: () => Date.now() });
  const session = createSessionStore({
    refreshStatus: vi.fn(),
    ssoBegin: vi.fn(),
    logout: vi.fn(logout),
    openUrl: vi.fn(),
    onExpired: vi.fn(),
    onResult: vi.fn(),
    resetAccountStores: vi.fn(),
    debug: vi.fn(),
  });
  const toasts = createToastQueue();
  render(
    <I18nProvider>
      <SettingsShell panel={panel} profiles={profiles} configs={configs} deps={deps} session={session} theme={createThemeStore(() => localStorage)} toasts={toasts} />
    </I18nProvider>,
  );
  return { panel, fetch, session, toasts, deps };
}

// Opening asks for the profile; the async act lets that answer land inside it.
const openAt = (panel: ReturnType<typeof createSettingsPanelStore>, section: string) =>
  act(async () => panel.getState().open(section));

const nav = () => screen.getByRole("navigation", { name: en("account.title") });
const heading = () => screen.getByRole("heading", { level: 2 }).textContent;

beforeEach(() => localStorage.clear());

describe("SettingsShell frame", () => {
  it("is hidden until opened, then lists every section in order with the current one marked", async () => {
    const { panel } = setUp();
    expect(screen.queryByRole("dialog")).toBeNull();
    await openAt(panel, "general");
    const labels = within(nav())
      .getAllByRole("button")
      .map((b) => b.textContent);
    expect(labels).toEqual([
      "",
      ...kSettingsSections.map((s) => en(s.labelKey)),
      en("settings.diagnostics.copy"),
      en("account.logout"),
    ]);
    expect(within(nav()).getByRole("button", { current: "page" })).toHaveTextContent(en("settings.section.general"));
    expect(screen.getByText(en("settings.group.agent"))).toBeInTheDocument();
    expect(heading()).toBe(en("settings.section.general"));
  });

  it("switches sections from the navigation", async () => {
    const { panel } = setUp();
    await openAt(panel, "security");
    fireEvent.click(within(nav()).getByRole("button", { name: en("account.tab.preferences") }));
    expect(panel.getState().section).toBe("preferences");
    expect(heading()).toBe(en("account.tab.preferences"));
  });

  it.each([
    ["the close button", () => fireEvent.click(screen.getByRole("button", { name: en("account.close") }))],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["a backdrop click", () => fireEvent.click(screen.getByRole("dialog").parentElement as HTMLElement)],
  ])("closes on %s", async (_, act_) => {
    const { panel } = setUp();
    await openAt(panel, "preferences");
    act(act_);
    expect(panel.getState().section).toBeNull();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("stays open on a click inside the card", async () => {
    const { panel } = setUp();
    await openAt(panel, "preferences");
    fireEvent.click(screen.getByRole("dialog"));
    expect(panel.getState().section).toBe("preferences");
  });

  it("asks for the profile on opening, once while it is fresh", async () => {
    const { panel, fetch } = setUp();
    await openAt(panel, "preferences");
    await screen.findByText(en("account.preferences.appearance.hint"));
    act(() => panel.getState().close());
    await openAt(panel, "profile");
    expect(fetch).toHaveBeenCalledTimes(1);
  });
});

describe("log-out from the settings", () => {
  const logOut = () => fireEvent.click(within(nav()).getByRole("button", { name: en("account.logout") }));

  it("closes the dialog and signs out", async () => {
    const { panel, session, toasts } = setUp();
    await openAt(panel, "preferences");
    logOut();
    expect(panel.getState().section).toBeNull();
    await waitFor(() => expect(session.getState()).toMatchObject({ loggedOut: true, reason: "logged_out" }));
    expect(toasts.getState().toasts).toEqual([]);
  });

  it.each([
    [new BackendError("identity_logout", { kind: "exit", code: 1, stderr: "keychain locked\n" }), "cli exited with 1: keychain locked"],
    [new BackendError("identity_logout", { kind: "not_installed" }), '{"kind":"not_installed"}'],
  ])("a refused sign-out shows the reason %#, stays signed out in the page (the backend has already dropped the session) and can be tried again", async (error, text) => {
    let calls = 0;
    const { panel, session, toasts } = setUp(async () => {
      calls += 1;
      if (calls === 1) throw error;
      return null;
    });
    await openAt(panel, "preferences");
    logOut();
    await waitFor(() => expect(toasts.getState().toasts).toHaveLength(1));
    expect(toasts.getState().toasts[0]).toMatchObject({ status: "error", title: en("account.logout"), description: text });
    expect(session.getState()).toMatchObject({ loggedOut: true, reason: "logged_out" });

    await openAt(panel, "preferences");
    logOut();
    await waitFor(() => expect(calls).toBe(2));
    expect(toasts.getState().toasts).toHaveLength(1);
  });
});
