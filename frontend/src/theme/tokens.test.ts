import { describe, expect, it } from "vitest";

import fonts from "./fonts.css?raw";
import tokens from "./tokens.css?raw";

// Declarations of the first rule whose selector is exactly `selector`.
function block(css: string, selector: string): Map<string, string> {
  const start = css.indexOf(`${selector} {`);
  expect(start).toBeGreaterThanOrEqual(0);
  const body = css.slice(css.indexOf("{", start) + 1, css.indexOf("}", start));
  return new Map(
    body
      .split(";")
      .map((line) => line.trim())
      .filter(Boolean)
      .map((line) => [line.slice(0, line.indexOf(":")).trim(), line.slice(line.indexOf(":") + 1).trim()]),
  );
}

describe("the token sets", () => {
  const light = block(tokens, ":root");
  const dark = block(tokens, ".dark");
  const systemDark = block(tokens.slice(tokens.indexOf("@media (prefers-color-scheme: dark)")), '[data-theme="system"]');

  it("declare the dark set identically under the class and for a dark system", () => {
    expect([...systemDark]).toEqual([...dark]);
    expect(dark.get("color-scheme")).toBe("dark");
    expect(light.get("color-scheme")).toBe("light");
    expect(block(tokens, '[data-theme="system"]').get("color-scheme")).toBe("light");
  });

  it("redeclare in the dark set only tokens the light set has", () => {
    expect([...dark.keys()].filter((name) => !light.has(name))).toEqual([]);
  });

  it.each([
    ["--background", "#ffffff", "#0b0e11"],
    ["--border", "rgba(0, 0, 0, .1)", "#1e2026"],
    ["--brand-soft", "rgba(248, 70, 0, .2)", "rgba(248, 70, 0, .3)"],
    ["--bg", "var(--background)", undefined],
    ["--traffic-lights-w", "var(--chrome-inset-left, 75px)", undefined],
  ])("%s is %s, and %s when dark", (name, lightValue, darkValue) => {
    expect(light.get(name)).toBe(lightValue);
    expect(dark.get(name)).toBe(darkValue);
  });
});

describe("the font faces", () => {
  const faces = [...fonts.matchAll(/@font-face\s*{([^}]*)}/g)].map(([, body]) => ({
    family: /font-family:\s*"([^"]+)"/.exec(body!)?.[1],
    key: `${/font-weight:\s*(\d+)/.exec(body!)?.[1]} ${/font-style:\s*(\w+)/.exec(body!)?.[1]}`,
    file: /url\("([^"]+)"\)/.exec(body!)?.[1],
    swap: /font-display:\s*swap/.test(body!),
  }));

  it("give eight faces of the stack's first family from six files, all swapping", () => {
    expect(faces).toHaveLength(8);
    expect(new Set(faces.map((face) => face.key)).size).toBe(8);
    expect(new Set(faces.map((face) => face.file)).size).toBe(6);
    expect(faces.every((face) => face.swap && face.family === "Google Sans")).toBe(true);
    // The family's own files, not another face loaded under its name.
    expect(faces.filter((face) => !face.file?.startsWith("@fontsource/google-sans/files/google-sans-"))).toEqual([]);
    expect(block(tokens, ":root").get("--font")).toMatch(/^"Google Sans",/);
  });

  it.each(["normal", "italic"])("draw weights 600 and 700 %s from the same bold file", (style) => {
    const file = (weight: string) => faces.find((face) => face.key === `${weight} ${style}`)?.file;
    expect(file("600")).toBe(file("700"));
    expect(file("600")).not.toBe(file("500"));
  });
});
