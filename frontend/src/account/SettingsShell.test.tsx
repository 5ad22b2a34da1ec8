import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { I18nProvider, translate } from "../i18n";
import { createSettingsPanelStore } from "../shell/settings_panel_store";
import { createThemeStore } from "../theme";
import { createToastQueue } from "../ui/toast_queue";
import { kLeaveMs } from "../ui/useLeaving";
import { createAgentConfigStore } from "./agent_config_store";
import { createProfileStore } from "./profile_store";
import type { SettingsDeps } from "./settings_deps";
import { fakeSettingsDeps } from "./settings_test_deps";
import { kSettingsSections } from "./settings_sections";
import { SettingsShell } from "./SettingsShell";

const en = (key: string) => translate("en", key);

function setUp(deps: SettingsDeps = fakeSettingsDeps()) {
  const panel = createSettingsPanelStore();
  const fetch = vi.fn(async () => ({ userInfoId: "123" }));
  const configs = createAgentConfigStore({ get: async () => ({ enabled: false }), now: () => Date.now() });
  const profiles = createProfileStore({ fetch, now: () => Date.now() });
  const toasts = createToastQueue();
  render(
    <I18nProvider>
      <SettingsShell panel={panel} profiles={profiles} configs={configs} deps={deps} theme={createThemeStore(() => localStorage)} toasts={toasts} />
    </I18nProvider>,
  );
  return { panel, fetch, toasts, deps };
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
    // It fades out on the section it closed on, taking no input, then goes.
    expect(document.querySelector(".modal-backdrop[data-leaving] .settings[data-section=preferences]")).toBeInTheDocument();
    await act(async () => new Promise((resolve) => setTimeout(resolve, kLeaveMs)));
    expect(document.querySelector(".settings")).toBeNull();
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

