import { describe, expect, it } from "vitest";

// Every source file of the interface and both text tables, as text.
const kSources = import.meta.glob(["../**/*.{ts,tsx,json}", "!../**/*.test.{ts,tsx}", "!../test/**"], {
  query: "?raw",
  import: "default",
  eager: true,
}) as Record<string, string>;

// Characters that only an emoji font draws: the pictograph planes and the clock and media
// symbols beside them. The install brings no such font, so the interface must not use them.
const kEmojiOnly = /[\u{1F000}-\u{1FAFF}\u{23E9}-\u{23FA}\u{FE0F}]/u;

function emojiOnlyUses(sources: Record<string, string>): string[] {
  const found: string[] = [];
  for (const [path, text] of Object.entries(sources)) {
    text.split("\n").forEach((line, index) => {
      const hit = kEmojiOnly.exec(line);
      if (hit) found.push(`${path}:${index + 1}: ${hit[0]}`);
    });
  }
  return found;
}

describe("glyphs of the interface", () => {
  it("need no emoji font", () => {
    expect(Object.keys(kSources).length).toBeGreaterThan(100);
    expect(emojiOnlyUses(kSources)).toEqual([]);
  });

  it("the check finds a pictograph, a clock symbol and a presentation selector", () => {
    expect(emojiOnlyUses({ "a.tsx": "ok ✓\n<b>👍</b>", "b.ts": 'x = "⏱"', "c.json": '"\u2764\uFE0F"' })).toEqual(["a.tsx:2: 👍", "b.ts:1: ⏱", "c.json:1: \uFE0F"]);
  });
});
