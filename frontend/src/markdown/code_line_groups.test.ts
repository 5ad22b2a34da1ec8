import { describe, expect, it } from "vitest";

import { codeLines, kLinesPerGroup, lineGroups, linesText, type LineGroups } from "./code_line_groups";

const numbered = (count: number) => Array.from({ length: count }, (_, n) => `line ${n}`).join("\n");
const linesOf = (groups: LineGroups) => groups.groups.flatMap((group) => group.lines);

describe("lineGroups", () => {
  it.each([
    ["an empty block", ""],
    ["one line", "a"],
    ["a line break at the end", "a\nb\n"],
    ["an empty last line", "a\n\n"],
    ["exactly one group", `${numbered(kLinesPerGroup)}\n`],
    ["one line past a group", numbered(kLinesPerGroup + 1)],
    ["several groups", `${numbered(3 * kLinesPerGroup + 5)}\n`],
  ])("reads %s as codeLines does, in numbered groups", (_name, code) => {
    const groups = lineGroups(linesText(code));
    expect(linesOf(groups)).toEqual(codeLines(code));
    expect(groups.groups.map((group) => group.first)).toEqual(groups.groups.map((_, index) => index * kLinesPerGroup));
  });

  it("keeps the sealed groups of a block growing a character at a time", () => {
    const code = numbered(3 * kLinesPerGroup + 10);
    let groups = lineGroups("");
    for (let end = 1; end <= code.length; end += 1) {
      const next = lineGroups(linesText(code.slice(0, end)), groups);
      expect(linesOf(next)).toEqual(codeLines(code.slice(0, end)));
      groups.groups.slice(0, -1).forEach((group, index) => expect(next.groups[index]).toBe(group));
      groups = next;
    }
    expect(groups.groups).toHaveLength(4);
  });

  it("reads again from the start a block whose sealed lines changed", () => {
    const before = lineGroups(numbered(2 * kLinesPerGroup));
    const changed = numbered(2 * kLinesPerGroup).replace("line 3\n", "line three\n");
    expect(linesOf(lineGroups(changed, before))).toEqual(codeLines(changed));
  });
});
