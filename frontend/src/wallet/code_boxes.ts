// The six boxes of a one-time code: what typing into a box or pasting does to them.
export const kCodeLength = 6;

export interface BoxEdit {
  boxes: string[];
  // The box to focus afterwards, or null to leave the focus where it is.
  focus: number | null;
}

export const emptyBoxes = (): string[] => Array.from({ length: kCodeLength }, () => "");

const digitsOf = (text: string): string => text.replace(/\D/g, "");

// Several digits (a paste, an autofill, a second digit typed into a full box) fill the
// boxes from the first one, the rest emptied.
function spread(digits: string): BoxEdit {
  const taken = digits.slice(0, kCodeLength);
  const boxes = emptyBoxes().map((_, i) => taken[i] ?? "");
  return { boxes, focus: Math.min(taken.length, kCodeLength - 1) };
}

// Box `index` (from 0) now holds `typed`.
export function typeIntoBox(boxes: readonly string[], index: number, typed: string): BoxEdit {
  const digits = digitsOf(typed);
  if (digits.length > 1) return spread(digits);
  const next = [...boxes];
  next[index] = digits;
  return { boxes: next, focus: digits && index < kCodeLength - 1 ? index + 1 : null };
}

// A paste anywhere on the row; null when the text holds no digit.
export function pasteIntoBoxes(text: string): BoxEdit | null {
  const digits = digitsOf(text);
  return digits ? spread(digits) : null;
}

// Backspace in box `index`: from an empty box other than the first, the previous one is
// emptied and focused; null lets the key do its usual work.
export function backspaceInBox(boxes: readonly string[], index: number): BoxEdit | null {
  if (index === 0 || boxes[index] !== "") return null;
  const next = [...boxes];
  next[index - 1] = "";
  return { boxes: next, focus: index - 1 };
}

export const codeOf = (boxes: readonly string[]): string | null =>
  boxes.every((box) => /^\d$/.test(box)) ? boxes.join("") : null;
