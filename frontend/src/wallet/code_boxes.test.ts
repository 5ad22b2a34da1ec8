import { describe, expect, it } from "vitest";

import { backspaceInBox, codeOf, emptyBoxes, pasteIntoBoxes, typeIntoBox } from "./code_boxes";

const boxes = (text: string) => emptyBoxes().map((_, i) => text[i] ?? "");

describe("the six code boxes", () => {
  it.each<[string, string[], number, string, string[], number | null]>([
    ["a digit moves on to the next box", boxes("12"), 2, "3", boxes("123"), 3],
    ["a digit in the last box keeps the focus there", boxes("12345"), 5, "6", boxes("123456"), null],
    ["a letter is dropped", boxes("1"), 1, "x", boxes("1"), null],
    ["a second digit typed into a full box spreads from the first box", boxes("123"), 1, "29", boxes("29"), 2],
    ["an autofill into one box fills all six", emptyBoxes(), 3, "987654", boxes("987654"), 5],
  ])("%s", (_, before, index, typed, after, focus) => {
    expect(typeIntoBox(before, index, typed)).toEqual({ boxes: after, focus });
  });

  it("a paste keeps the digits, at most six, and a paste without digits changes nothing", () => {
    expect(pasteIntoBoxes("12 3-45 6789")).toEqual({ boxes: boxes("123456"), focus: 5 });
    expect(pasteIntoBoxes("12")).toEqual({ boxes: boxes("12"), focus: 2 });
    expect(pasteIntoBoxes("no digits")).toBeNull();
  });

  it("Backspace in an empty box empties and focuses the one before; elsewhere it does its usual work", () => {
    expect(backspaceInBox(boxes("123"), 3)).toEqual({ boxes: boxes("12"), focus: 2 });
    expect(backspaceInBox(boxes("1234"), 3)).toBeNull();
    expect(backspaceInBox(emptyBoxes(), 0)).toBeNull();
  });

  it("a code is complete only with a digit in every box", () => {
    expect(codeOf(boxes("123456"))).toBe("123456");
    expect(codeOf(boxes("12345"))).toBeNull();
  });
});
