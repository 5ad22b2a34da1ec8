// The lines of Markdown text and the fence lines of fenced code, read as CommonMark
// reads them: a line ends at "\n", "\r\n" or a lone "\r"; only spaces and tabs count as
// blank.

export interface Line {
  start: number;
  // Where its text ends, before the line ending.
  end: number;
  // Where the next line starts; the text's length for its last line.
  next: number;
}

export function lineAt(text: string, start: number): Line {
  let end = start;
  while (end < text.length && text[end] !== "\n" && text[end] !== "\r") end += 1;
  const next = text.startsWith("\r\n", end) ? end + 2 : Math.min(end + 1, text.length);
  return { start, end, next };
}

export function isBlank(text: string, line: Line): boolean {
  return /^[ \t]*$/.test(text.slice(line.start, line.end));
}

// The start of the line holding `offset`.
export function lineStart(text: string, offset: number): number {
  let at = offset;
  while (at > 0 && text[at - 1] !== "\n" && text[at - 1] !== "\r") at -= 1;
  return at;
}

// The last line of `text` that is not blank, if any.
export function lastFilledLine(text: string): Line | null {
  let end = text.length;
  while (end > 0 && /[ \t\r\n]/.test(text[end - 1] ?? "")) end -= 1;
  return end === 0 ? null : lineAt(text, lineStart(text, end - 1));
}

export interface Fence {
  marker: string;  // the run of backticks or tildes that opened it
  indent: number;
}

// The fence a line opens: up to three spaces, three or more backticks or tildes, and
// after backticks an info string without one.
export function fenceOpener(line: string): Fence | null {
  const match = /^( {0,3})(`{3,}|~{3,})(.*)$/.exec(line);
  if (!match) return null;
  const [, indent = "", marker = "", info = ""] = match;
  if (marker.startsWith("`") && info.includes("`")) return null;
  return { marker, indent: indent.length };
}

// A line that closes `fence`: up to three spaces, a run of its character at least as
// long, then only spaces and tabs.
export function closesFence(line: string, fence: Fence): boolean {
  const match = /^ {0,3}(`{3,}|~{3,})[ \t]*$/.exec(line);
  const run = match?.[1];
  return run !== undefined && run[0] === fence.marker[0] && run.length >= fence.marker.length;
}

// A block of text whose first line opens a fence: where its code starts, and where
// the line that closes it starts when one does.
export interface FencedBlock {
  fence: Fence;
  opener: Line;
  closer: Line | null;
}

// `text` as a fenced code block: it must open with a fence, and `from` says where the
// search for the closing line may start (no line before it closes the fence).
export function fencedBlock(text: string, from = 0): FencedBlock | null {
  const opener = lineAt(text, 0);
  const fence = fenceOpener(text.slice(0, opener.end));
  if (fence === null) return null;
  for (let at = Math.max(from, opener.next); at < text.length; ) {
    const line = lineAt(text, at);
    if (closesFence(text.slice(line.start, line.end), fence)) return { fence, opener, closer: line };
    at = line.next;
  }
  return { fence, opener, closer: null };
}
