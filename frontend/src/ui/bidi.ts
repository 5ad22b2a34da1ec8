// The characters that reorder the text around them when it is drawn: the directional
// embeddings, overrides and isolates, and the directional marks. In a name, a title, a
// link's text or a tool's output they would make it read as something it is not
// ("\u202Etxt.sh" is drawn "hs.txt"), so there each is drawn as its code point.
const kBidiControls = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

export function revealBidiControls(text: string): string {
  return text.replace(kBidiControls, (control) => `[U+${(control.codePointAt(0) ?? 0).toString(16).toUpperCase().padStart(4, "0")}]`);
}
