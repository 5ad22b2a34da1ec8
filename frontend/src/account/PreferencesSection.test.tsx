import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";

import { I18nProvider, translate } from "../i18n";
import { createThemeStore, kThemeStorageKey } from "../theme";
import { PreferencesSection } from "./PreferencesSection";
import { createProfileStore, type ProfileState } from "./profile_store";

const en = (key: string) => translate("en", key);
const zh = (key: string) => translate("zh", key);

function setUp(state: Partial<ProfileState> = { profile: { userInfoId: "123" } }) {
  const profiles = createProfileStore({ fetch: async () => ({}), now: () => 0 });
  profiles.setState(state);
  const theme = createThemeStore(() => localStorage);
  render(
    <I18nProvider>
      <PreferencesSection profiles={profiles} theme={theme} />
    </I18nProvider>,
  );
  return { profiles, theme };
}

const control = (name: string) => screen.getByRole("button", { name });
const choose = (name: string, option: string) => {
  fireEvent.click(control(name));
  fireEvent.click(screen.getByRole("option", { name: option }));
};

beforeEach(() => localStorage.clear());

describe("PreferencesSection by profile state", () => {
  it("shows a skeleton while the profile loads", () => {
    setUp({ profile: null, error: null });
    expect(document.body.querySelectorAll(".skeleton__line")).toHaveLength(6);
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("shows the load error instead of the controls", () => {
    setUp({ profile: null, error: { kind: "server", status: 502, detail: "bad gateway" } });
    expect(screen.getByRole("alert")).toHaveTextContent(en("account.errorTitle"));
    expect(screen.getByRole("alert")).toHaveTextContent('"detail":"bad gateway"');
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("keeps the controls when a refresh fails after a profile arrived", () => {
    setUp({ profile: { userInfoId: "123" }, error: { kind: "network" } });
    expect(control(en("account.preferences.appearance"))).toBeInTheDocument();
  });
});

describe("Appearance", () => {
  it.each([
    ["system", "dark", "dark"],
    ["dark", "light", "light"],
    ["light", "system", "system"],
  ] as const)("from %s, choosing %s stores and shows it", (from, to, shown) => {
    localStorage.setItem(kThemeStorageKey, JSON.stringify({ state: { mode: from }, version: 1 }));
    const { theme } = setUp();
    const name = en("account.preferences.appearance");
    expect(control(name)).toHaveTextContent(en(`account.preferences.appearance.${from}`));
    choose(name, en(`account.preferences.appearance.${to}`));
    expect(theme.getState().mode).toBe(shown);
    expect(JSON.parse(localStorage.getItem(kThemeStorageKey) ?? "null")).toEqual({ state: { mode: shown }, version: 1 });
    expect(control(name)).toHaveTextContent(en(`account.preferences.appearance.${shown}`));
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("marks the current mode in the open list and closes on a click outside", () => {
    setUp();
    fireEvent.click(control(en("account.preferences.appearance")));
    expect(screen.getByRole("option", { selected: true })).toHaveTextContent(en("account.preferences.appearance.system"));
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});

describe("Language", () => {
  it("switches every text to Chinese and back to English", () => {
    setUp();
    choose(en("account.field.language"), "中文");
    expect(screen.getByText(zh("account.preferences.appearance.hint"))).toBeInTheDocument();
    expect(control(zh("account.field.language"))).toHaveTextContent("中文");
    expect(control(zh("account.preferences.appearance"))).toHaveTextContent(zh("account.preferences.appearance.system"));

    choose(zh("account.field.language"), "English");
    expect(screen.getByText(en("account.preferences.appearance.hint"))).toBeInTheDocument();
    expect(control(en("account.field.language"))).toHaveTextContent("English");
  });

  it("offers exactly English and 中文", () => {
    setUp();
    fireEvent.click(control(en("account.field.language")));
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["English", "中文"]);
  });
});
