import { fenceOpener, fencedBlock, isBlank, lastFilledLine, lineAt, lineStart, type Line } from "./fence_lines";
import { parseMarkdown } from "./markdown_parse";
import { holdsAt } from "./text_prefix";

// A reply that is still streaming is drawn block by block, so each new piece re-parses
// only the block it lands in. Blocks are cut where a top-level Markdown block begins:
// at a line after a blank line, and before and after fenced code. Once a later block
// has begun a block is closed: text added later can only change it through a link or
// footnote definition, and a text holding those is drawn whole. So as the text grows
// only its last block is split again.
//
// After a blank line a line that is not indented begins a new top-level block, unless
// it is a list item (which goes on with the list before it) or fenced code or raw HTML
// that a blank line does not end is open. The lines are read for those; only where a
// line could open fenced code or raw HTML is the text parsed. Fenced code itself is
// found by its fence lines: it is often the longest block, and at the top level
// nothing but its closing fence ends it.

// A line that may open fenced code or raw HTML: the parser must say where its block ends.
const kMayOpenRaw = /^ {0,3}(?:`{3}|~{3}|<)/;

// A line that begins a new top-level block after a blank line: one that is not
// indented and cannot be a list item (a bullet or a digit first), which would go on
// with a list before it.
function beginsAfterBlank(text: string, line: Line): boolean {
  return line.end > line.start && !/^[ \t\-+*0-9]/.test(text[line.start] ?? "");
}

// The blocks of `text`, whose start is the start of a top-level block, read line by line
// up to the first line that may open fenced code or raw HTML; the rest is split from
// the block that line is in on.
function scannedBlocks(text: string): string[] {
  const blocks: string[] = [];
  let start = 0;
  let blank = false;
  for (let at = 0; at < text.length; ) {
    const line = lineAt(text, at);
    if (blank && at > start && beginsAfterBlank(text, line)) {
      blocks.push(text.slice(start, at));
      start = at;
    }
    if (kMayOpenRaw.test(text.slice(line.start, line.end))) return [...blocks, ...splitFrom(text.slice(start), true)];
    blank = isBlank(text, line);
    at = line.next;
  }
  return start < text.length ? [...blocks, text.slice(start)] : blocks;
}

const isFenceLine = (text: string, offset: number) => fenceOpener(text.slice(offset, lineAt(text, offset).end)) !== null;

// The blocks of `text` cut where its parse begins top-level blocks.
function parsedBlocks(text: string): string[] {
  const { tree, shift } = parseMarkdown(text);
  const nodes = tree.children;
  const starts = nodes.map((node) => lineStart(text, (node.position?.start.offset ?? shift) - shift));
  const cuts = [0];
  starts.forEach((start, index) => {
    const before = starts[index - 1];
    const afterBlank = start > 0 && isBlank(text, lineAt(text, lineStart(text, start - 1))) && beginsAfterBlank(text, lineAt(text, start));
    const fenced = isFenceLine(text, start) || (before !== undefined && nodes[index - 1]?.type === "code" && isFenceLine(text, before));
    if (start > (cuts[cuts.length - 1] ?? 0) && (afterBlank || fenced)) cuts.push(start);
  });
  return cuts.map((cut, index) => text.slice(cut, cuts[index + 1] ?? text.length));
}

// Where the block starting `text` ends when it is fenced code: after its closing fence
// and the blank lines that follow. Null when it is not fenced code; the length of
// `text` when the fence holds all of it.
function fencedBlockEnd(text: string, searchFrom: number): number | null {
  const block = fencedBlock(text, searchFrom);
  if (block === null) return null;
  if (block.closer === null) return text.length;
  for (let at = block.closer.next; at < text.length; ) {
    const line = lineAt(text, at);
    if (!isBlank(text, line)) return at;
    at = line.next;
  }
  return text.length;
}

// The blocks of `text`, whose start is the start of a top-level block. `searchFrom`
// says where a closing fence may first be, when the text opens with one; `parse` that
// the text holds a line that may open fenced code or raw HTML.
function splitFrom(text: string, parse: boolean, searchFrom = 0): string[] {
  const end = fencedBlockEnd(text, searchFrom);
  if (end === null) return parse ? parsedBlocks(text) : scannedBlocks(text);
  return end < text.length ? [text.slice(0, end), ...splitFrom(text.slice(end), false)] : [text];
}

// The blocks of `text`, a document whose byte order mark, if it had one, is gone.
export function streamBlocks(text: string): string[] {
  return splitFrom(text, false);
}

// The blocks of `text` given `previous`, the blocks of an earlier text. When `text`
// goes on from that text only its last block is split again; any other text is split
// from the start. A fence the last block opened cannot have closed before the last
// line it had that was not blank, so the search for its closing line starts there.
export function extendStreamBlocks(previous: readonly string[], text: string): string[] {
  let at = 0;
  for (const block of previous) {
    if (!holdsAt(text, block, at)) return streamBlocks(text);
    at += block.length;
  }
  const last = previous[previous.length - 1];
  if (last === undefined) return streamBlocks(text);
  return [...previous.slice(0, -1), ...splitFrom(text.slice(at - last.length), false, lastFilledLine(last)?.start ?? 0)];
}
