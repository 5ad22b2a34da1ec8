// The characters that reorder the text around them when it is drawn: the directional
// embeddings, overrides and isolates, and the directional marks. In a name, a title, a
// link's text or a tool's output they would make it read as something it is not
// ("\u202Etxt.sh" is drawn "hs.txt"), so there each is drawn as its code point.
const kBidiControls = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

// Those and the characters that draw as nothing: control characters other than tab and
// line break (a carriage return ends a line only before a line feed or at the end; an
// escape can rewrite a terminal's line), zero-width spaces and joiners, the soft hyphen,
// invisible operators and fillers, the byte-order mark, line and paragraph separators,
// tag characters and the supplement's variation selectors. In code that a reader runs or
// pastes, "req\u200Buests" must not read as "requests".
const kHiddenCharacters =
  /\r(?=[^\n])|[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F\u00AD\u034F\u061C\u115F\u1160\u17B4\u17B5\u180E\u200B-\u200F\u2028-\u202E\u2060-\u2064\u2066-\u206F\u3164\uFEFF\uFFA0\uFFF9-\uFFFB\u{E0000}-\u{E007F}\u{E0100}-\u{E01EF}\u{1D173}-\u{1D17A}]/gu;

function codePoint(character: string): string {
  return `[U+${(character.codePointAt(0) ?? 0).toString(16).toUpperCase().padStart(4, "0")}]`;
}

export function revealBidiControls(text: string): string {
  return text.replace(kBidiControls, codePoint);
}

// Every bidirectional control and invisible character of `text` drawn as its code point.
export function revealHiddenCharacters(text: string): string {
  return text.replace(kHiddenCharacters, codePoint);
}

export function holdsHiddenCharacters(text: string): boolean {
  kHiddenCharacters.lastIndex = 0;
  const found = kHiddenCharacters.test(text);
  kHiddenCharacters.lastIndex = 0;
  return found;
}
