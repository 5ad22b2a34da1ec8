// A reply that is still streaming is drawn block by block, so each new piece re-parses
// only the block it lands in: the blocks before it are unchanged text and are not
// parsed again. A blank line ends a block unless it lies inside fenced code or the
// next line is indented (a list item or indented code going on).

const kFence = /^ {0,3}(`{3,}|~{3,})/;

export function streamBlocks(text: string): string[] {
  const blocks: string[] = [];
  let fence: string | null = null;
  let start = 0;
  let at = 0;
  let blank = false;
  while (at < text.length) {
    const end = text.indexOf("\n", at);
    const lineEnd = end === -1 ? text.length : end;
    const line = text.slice(at, lineEnd);
    const opener = kFence.exec(line)?.[1];
    if (fence === null && blank && line !== "" && !/^[ \t]/.test(line) && at > start) {
      blocks.push(text.slice(start, at));
      start = at;
    }
    if (opener !== undefined) {
      if (fence === null) fence = opener;
      else if (opener[0] === fence[0] && opener.length >= fence.length && line.trim() === opener) fence = null;
    }
    blank = fence === null && line.trim() === "";
    at = end === -1 ? text.length : end + 1;
  }
  if (start < text.length) blocks.push(text.slice(start));
  return blocks;
}

// The blocks of `text` given `previous`, the blocks of an earlier text. When `text`
// goes on from that text only its last block is scanned again: every block before it
// ended at a line that had already begun, so growing text cannot move its end. Any
// other text is split from the start.
export function extendStreamBlocks(previous: readonly string[], text: string): string[] {
  const closed = previous.slice(0, -1);
  const kept = closed.join("");
  const last = previous[previous.length - 1] ?? "";
  if (previous.length === 0 || text.length < kept.length + last.length || !text.startsWith(kept + last)) return streamBlocks(text);
  return [...closed, ...streamBlocks(text.slice(kept.length))];
}
