import { describe, expect, it } from "vitest";

import { holdsAt } from "./text_prefix";

describe("holdsAt", () => {
  it.each([
    ["abcdef", "abc", 0, true],
    ["abcdef", "cde", 2, true],
    ["abcdef", "", 6, true],
    ["abcdef", "abd", 0, false],
    ["abcdef", "def", 4, false],  // runs past the end
    ["abc", "abcd", 0, false],
    ["abc", "", 4, false],  // starts past the end
    ["", "", 0, true],
  ] as const)("%j holds %j at %i: %s", (text, prefix, at, holds) => {
    expect(holdsAt(text, prefix, at)).toBe(holds);
    expect(holdsAt(text, prefix, at)).toBe(at <= text.length && text.startsWith(prefix, at));
  });
});
