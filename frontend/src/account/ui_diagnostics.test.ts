import { describe, expect, it } from "vitest";

import { formatUiDiagnostics } from "./ui_diagnostics";

const record = {
  appVersion: "1.4.0",
  macosVersion: "",
  macosArch: "x86_64",
  titleBarStyle: "overlay",
  windowOuterWidth: 1280,
  windowOuterHeight: 800,
  windowScaleFactor: 2,
  chromeInset: { left: 78, top: 12, fullscreen: false, raw: null },
  fetchedAt: "2026-12-15T23:00:00Z",
};

const css = (values: Record<string, string>) => (name: string) => values[name] ?? "";

describe("the UI diagnostics block", () => {
  it("fills the fixed columns, marks an unknown OS and unset CSS values, and leaves out the raw part", () => {
    const text = formatUiDiagnostics(record, css({ "--chrome-inset-left": " 78px ", "--app-header-height": "40px" }));
    const lines = text.split("\n");
    expect(lines.slice(0, 8)).toEqual([
      "## Kestrelon Desktop — UI diagnostics",
      "",
      "```",
      "app:              1.4.0",
      "macOS:            (unknown) x86_64",
      "titleBarStyle:    overlay",
      "window:           1280×800 @ scale 2",
      "",
    ]);
    expect(lines).toContain("  left:          78");
    expect(lines).toContain("  fullscreen:    false");
    expect(lines).toContain("  --chrome-inset-left:      78px");
    expect(lines).toContain("  --sidebar-topbar-height:  (unset)");
    expect(lines).toContain("  --app-header-height:      40px");
    expect(text).not.toContain("raw FFI values");
    expect(text).not.toContain("candidate top formulas");
    expect(lines.slice(-5)).toEqual([
      "fetched:          2026-12-15T23:00:00Z",
      "```",
      "",
      "Attach a screenshot of the sidebar showing the toggle-button vertical",
      "position relative to the macOS traffic lights.",
    ]);
  });

  it("adds the raw values and the candidate formulas when the backend sends them", () => {
    const raw = { windowHeight: 800, closeOriginX: 7, closeOriginY: 9, closeWidth: 14, closeHeight: 16, topFlippedBottom: 25 };
    const text = formatUiDiagnostics({ ...record, chromeInset: { ...record.chromeInset, raw } }, css({}));
    expect(text).toContain("raw FFI values (untransformed):\n  window_height:                 800\n");
    expect(text).toContain("  close_frame:                   origin=(7, 9) size=(14, 16)");
    expect(text).toContain("  flipped_bottom:                25    (origin.y + height)");
    expect(text.indexOf("candidate top formulas")).toBeLessThan(text.indexOf("CSS (computed values actually rendered):"));
  });
});
