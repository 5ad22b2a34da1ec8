import { describe, expect, it } from "vitest";

import { revealBidiControls } from "./bidi";

describe("revealBidiControls", () => {
  it.each([
    ["an override that turns a script into a text file", "\u202Etxt.sh", "[U+202E]txt.sh"],
    ["every embedding, override and isolate", "a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069", "a[U+202A]b[U+202B]c[U+202C]d[U+202D]e[U+2066]f[U+2067]g[U+2068]h[U+2069]"],
    ["the directional marks", "x\u200Ey\u200Fz\u061C", "x[U+200E]y[U+200F]z[U+061C]"],
    ["right-to-left letters, which need no mark to be read", "שלום report.pdf مرحبا", "שלום report.pdf مرحبا"],
    ["plain text", "report (final).pdf", "report (final).pdf"],
  ])("%s", (_name, text, shown) => {
    expect(revealBidiControls(text)).toBe(shown);
  });
});
