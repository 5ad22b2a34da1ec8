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
