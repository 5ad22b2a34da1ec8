// What of a reply the page draws. A reply far longer than any agent writes, or holding a
// run of characters no line can break, would keep layout busy for seconds at every
// growth, and a service could hide what ends the reply (what it asked for, a warning)
// behind the bulk. So the page draws the reply's start up to a length, then its end,
// and says that it cut the reply between them; a run of characters with no space in it
// past a length is cut short with "…". The whole reply stays a click away.

// Longer than the longest reply an agent writes in one turn (about 50 000 tokens).
export const kMaxDrawnChars = 200_000;
// Blank lines, which part blocks: each block is elements to lay out, and a few thousand
// short ones cost the page what a long reply's text does.
export const kMaxDrawnBlocks = 4_000;
// What of a cut reply's end is drawn.
export const kTailChars = 4_000;
// A run of characters without a space: longer than any address or hash a reply shows.
export const kMaxRunChars = 8_000;

// A run of spaces and tabs: more than any indent or alignment. Laying out preserved
// blanks (in code, or the plain text shown while a reply is drawn) took the page's
// engine seconds for a few thousand of them.
export const kMaxBlankRun = 200;

export const kCutMark = "…";

export interface ReplyBounds {
  // The reply's start as drawn, and the end drawn after the cut (empty when none).
  head: string;
  tail: string;
  total: number;
  // Something was left out: the reply was cut in the middle, or a run was cut short.
  cut: boolean;
}

const kLongRun = new RegExp(`\\S{${kMaxRunChars + 1},}|[ \\t]{${kMaxBlankRun + 1},}`, "g");

// `text` with each run past the limit cut to its start and the mark. A text that only
// grows keeps what it became: a run that was cut stays cut as it goes on.
export function shortenRuns(text: string): string {
  kLongRun.lastIndex = 0;
  if (!kLongRun.test(text)) return text;
  kLongRun.lastIndex = 0;
  return text.replace(kLongRun, (run) => run.slice(0, pairSafe(run, /\S/.test(run[0] ?? "") ? kMaxRunChars : kMaxBlankRun)) + kCutMark);
}

// `at`, or one before it when a cut there would split a surrogate pair.
function pairSafe(text: string, at: number): number {
  const code = text.charCodeAt(at);
  return code >= 0xdc00 && code <= 0xdfff ? at - 1 : at;
}

// Where a cut reply's drawn end starts: at a line start near the end when there is one,
// so that its Markdown is read from the start of a line.
function tailStart(text: string): number {
  const from = pairSafe(text, text.length - kTailChars);
  const line = text.indexOf("\n", from);
  return line >= 0 && line < text.length - kTailChars / 2 ? line + 1 : from;
}

// Where the reply's drawn start ends: at its length limit, or before the block past the
// limit of blocks if that comes first.
function headEnd(text: string): number {
  const end = Math.min(text.length, pairSafe(text, kMaxDrawnChars));
  // Looked for in the part that can be drawn only: a reply may be megabytes long.
  const start = text.slice(0, end);
  let at = 0;
  for (let blocks = 1; blocks <= kMaxDrawnBlocks; blocks += 1) {
    at = start.indexOf("\n\n", at);
    if (at < 0 || at >= end) return end;
    at += 2;
  }
  return at;
}

export function replyBounds(text: string): ReplyBounds {
  const total = text.length;
  const end = headEnd(text);
  const long = end < total && total - end > kTailChars;
  const head = shortenRuns(long ? text.slice(0, end) : text);
  const tail = long ? shortenRuns(text.slice(tailStart(text))) : "";
  return { head, tail, total, cut: long || head !== text };
}
