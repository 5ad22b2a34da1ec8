import { act, render } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";

import prepaint from "../../public/theme-prepaint.js?raw";
import { applyTheme } from "./apply_theme";
import { ThemeApplier } from "./ThemeApplier";
import { kThemeStorageKey, type ThemeMode } from "./theme_mode";
import { createThemeStore } from "./theme_store";

// A colour-scheme query the test can flip, standing in for the system appearance.
class FakeScheme extends EventTarget {
  constructor(public matches: boolean) {
    super();
  }
  listeners() {
    return this.count;
  }
  private count = 0;
  override addEventListener(...args: Parameters<EventTarget["addEventListener"]>) {
    this.count += 1;
    super.addEventListener(...args);
  }
  override removeEventListener(...args: Parameters<EventTarget["removeEventListener"]>) {
    this.count -= 1;
    super.removeEventListener(...args);
  }
  flip(matches: boolean) {
    this.matches = matches;
    this.dispatchEvent(new Event("change"));
  }
}

function useScheme(dark: boolean): FakeScheme {
  const scheme = new FakeScheme(dark);
  window.matchMedia = () => scheme as unknown as MediaQueryList;
  return scheme;
}

const root = document.documentElement;

beforeEach(() => {
  localStorage.clear();
  root.removeAttribute("data-theme");
  root.classList.remove("dark");
});

describe("the pre-paint script", () => {
  const run = () => new Function(prepaint)();

  it.each([
    ['{"state":{"mode":"dark"},"version":1}', false, "dark", true],
    ['{"state":{"mode":"light"},"version":1}', true, "light", false],
    ['{"state":{"mode":"sepia"},"version":1}', true, "system", true],
    [null, true, "system", true],
    [null, false, "system", false],
  ])("stored %s under a dark system %s: data-theme %s, dark %s", (stored, systemDark, theme, dark) => {
    if (stored) localStorage.setItem(kThemeStorageKey, stored);
    useScheme(systemDark);
    run();
    expect(root.getAttribute("data-theme")).toBe(theme);
    expect(root.classList.contains("dark")).toBe(dark);
  });

  it("leaves the defaults on unreadable storage", () => {
    localStorage.setItem(kThemeStorageKey, "{not json");
    useScheme(true);
    expect(run).not.toThrow();
    expect(root.hasAttribute("data-theme")).toBe(false);
    expect(root.classList.contains("dark")).toBe(false);
  });
});

describe("applyTheme", () => {
  it.each([
    ["light", true, false],
    ["dark", false, true],
    ["system", true, true],
    ["system", false, false],
  ] as const)("%s under a dark system %s sets dark %s", (mode, systemDark, dark) => {
    const scheme = useScheme(systemDark);
    applyTheme(root, mode);
    expect(root.getAttribute("data-theme")).toBe(mode);
    expect(root.classList.contains("dark")).toBe(dark);
    expect(scheme.listeners()).toBe(mode === "system" ? 1 : 0);
  });

  it("follows the system in system mode until stopped", () => {
    const scheme = useScheme(true);
    const stop = applyTheme(root, "system");
    scheme.flip(false);
    expect(root.classList.contains("dark")).toBe(false);
    scheme.flip(true);
    expect(root.classList.contains("dark")).toBe(true);
    stop();
    expect(scheme.listeners()).toBe(0);
  });
});

describe("the theme store and applier", () => {
  it("persists the mode at once in the stored form and applies it", () => {
    const scheme = useScheme(false);
    const store = createThemeStore(() => localStorage);
    render(<ThemeApplier store={store} />);
    expect(root.getAttribute("data-theme")).toBe("system");
    act(() => store.getState().setMode("dark"));
    expect(JSON.parse(localStorage.getItem(kThemeStorageKey) ?? "null")).toEqual({ state: { mode: "dark" }, version: 1 });
    expect(root.classList.contains("dark")).toBe(true);
    expect(scheme.listeners()).toBe(0);
    act(() => store.getState().setMode("neon"));
    expect(store.getState().mode).toBe("system");
  });

  it.each([
    ['{"state":{"mode":"light"},"version":1}', "light"],
    ['{"state":{"mode":"sepia"},"version":1}', "system"],
    ['{"state":{"mode":"dark"}}', "dark"],
    ["[1,2", "system"],
    ['"dark"', "system"],
  ] as const)("reads %s back as %s", (stored, mode: ThemeMode) => {
    localStorage.setItem(kThemeStorageKey, stored);
    expect(createThemeStore(() => localStorage).getState().mode).toBe(mode);
  });

  it("starts at system when storage cannot be reached", () => {
    const broken = () => {
      throw new Error("storage disabled");
    };
    const store = createThemeStore(broken);
    expect(store.getState().mode).toBe("system");
    expect(() => store.getState().setMode("light")).not.toThrow();
    expect(store.getState().mode).toBe("light");
  });
});
