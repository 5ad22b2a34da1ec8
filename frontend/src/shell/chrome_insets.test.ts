import { describe, expect, it } from "vitest";

import { applyChromeInsets } from "./chrome_insets";

describe("chrome insets", () => {
  it.each<[string, { left: number; top: number }, string, string]>([
    ["positive values", { left: 78, top: 12 }, "78px", "12px"],
    ["zeros fall back to the style sheet", { left: 0, top: 0 }, "", ""],
    ["non-finite values fall back too", { left: Number.NaN, top: Number.POSITIVE_INFINITY }, "", ""],
  ])("%s", (_, insets, left, top) => {
    const root = document.createElement("div");
    root.style.setProperty("--chrome-inset-left", "1px");
    root.setAttribute("data-window-fullscreen", "");
    applyChromeInsets(root, { ...insets, fullscreen: false });
    expect(root.style.getPropertyValue("--chrome-inset-left")).toBe(left);
    expect(root.style.getPropertyValue("--chrome-inset-top")).toBe(top);
    expect(root.hasAttribute("data-window-fullscreen")).toBe(false);
  });

  it("full screen sets the attribute and keeps the last insets", () => {
    const root = document.createElement("div");
    applyChromeInsets(root, { left: 70, top: 9, fullscreen: false });
    applyChromeInsets(root, { left: 0, top: 0, fullscreen: true });
    expect(root.hasAttribute("data-window-fullscreen")).toBe(true);
    expect(root.style.getPropertyValue("--chrome-inset-left")).toBe("70px");
  });
});
