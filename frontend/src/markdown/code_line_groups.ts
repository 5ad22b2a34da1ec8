// The lines of a code block in groups, so that a block growing at its end draws only
// its last group again. A group is sealed once a line follows its last one: its lines
// can no longer change while the code only grows.

import { holdsAt } from "./text_prefix";

export const kLinesPerGroup = 64;

// The text of a block's lines: its code without the line break that ends it.
export function linesText(code: string): string {
  return code.endsWith("\n") ? code.slice(0, -1) : code;
}

// The lines of a block; a final line break makes no extra line, and an empty block
// still shows one empty line.
export function codeLines(code: string): string[] {
  return linesText(code).split("\n");
}

export interface LineGroup {
  first: number;  // the index of its first line
  lines: readonly string[];
}

export interface LineGroups {
  groups: readonly LineGroup[];
  // The sealed groups' lines, each with its line break: a part of the text they were
  // read from, never a string joined anew.
  sealed: string;
}

// The lines of `text` (lines text, see above), grouped. When the text goes on from the
// text `previous` was read from, its sealed groups are kept as they are.
export function lineGroups(text: string, previous?: LineGroups): LineGroups {
  const kept = previous !== undefined && text.length > previous.sealed.length && holdsAt(text, previous.sealed) ? previous : undefined;
  const groups = kept ? kept.groups.slice(0, -1) : [];
  let sealed = kept?.sealed.length ?? 0;
  const lines = text.slice(sealed).split("\n");
  let at = 0;
  while (lines.length - at > kLinesPerGroup) {
    const group = lines.slice(at, at + kLinesPerGroup);
    groups.push({ first: groups.length * kLinesPerGroup, lines: group });
    sealed += group.reduce((length, line) => length + line.length + 1, 0);
    at += kLinesPerGroup;
  }
  groups.push({ first: groups.length * kLinesPerGroup, lines: lines.slice(at) });
  return { groups, sealed: text.slice(0, sealed) };
}

// The code whose lines the groups hold, with the line break that ends it.
export function codeOfGroups(groups: readonly LineGroup[]): string {
  const lines = groups.flatMap((group) => group.lines).join("\n");
  return lines === "" ? "" : `${lines}\n`;
}
