import type { Root as HastRoot } from "hast";
import type { Root, RootContent } from "mdast";
import type { Processor } from "unified";
import { EXIT, visit } from "unist-util-visit";

import { lineGroups, type LineGroups } from "./code_line_groups";
import type { DrawAnswer, DrawnPiece } from "./draw_protocol";
import { fencedBlock, lastFilledLine, lineAt } from "./fence_lines";
import { codeLanguage } from "./hast_media";
import { kByteOrderMark, kParsePlugins, parseMarkdown } from "./markdown_parse";
import { elementTree, replyTree } from "./markdown_tree";
import { remarkReplyPasses } from "./media_tree";
import { NestingCap } from "./nesting_cap";
import { extendStreamBlocks } from "./stream_blocks";

// A streaming text drawn in pieces, runs of its blocks, each piece's tree kept until one
// of its blocks changes: as the text grows only the blocks after the last closed piece
// are parsed and drawn again, in one parse. What the pieces draw together is what the
// whole text draws at once.

// What the pieces before a piece drew, which its own drawing depends on: the media
// files they showed (a file is shown once per text) and whether they drew anything
// (the elements of a text are separated by line breaks).
interface Before {
  seen: ReadonlySet<string>;
  drew: boolean;
}

interface Piece {
  first: number;  // the index of its first block
  blocks: readonly string[];
  // Drawn with a block after it.
  closed: boolean;
  drawn: DrawnPiece;
  after: Before;
  // Fenced code: its lines.
  lines?: LineGroups;
}

// Hands the pipeline the tree parsed already, instead of parsing again.
function remarkParsedTree(this: Processor, tree: Root) {
  this.parser = () => tree;
}

// Starts a piece's elements with the line break the whole text would put before them,
// and tells whether it drew any.
function rehypeBlockJoin(options: { after: boolean; drew: { value: boolean } }) {
  return (tree: HastRoot) => {
    options.drew.value = tree.children.length > 0;
    if (options.after && options.drew.value) tree.children.unshift({ type: "text", value: "\n" });
  };
}

function rehypeCodeLanguage(found: { value: string | null }) {
  return (tree: HastRoot) => {
    visit(tree, "element", (node) => {
      if (node.tagName !== "code") return;
      found.value = codeLanguage(node);
      return EXIT;
    });
  };
}

let lastFence = { line: "", language: null as string | null };

// The language a fence's opening line names, read through the drawing pipeline.
function fenceLanguage(line: string): string | null {
  if (line !== lastFence.line) {
    const found = { value: null };
    elementTree(line, kParsePlugins, [[rehypeCodeLanguage, found]]);
    lastFence = { line, language: found.value };
  }
  return lastFence.language;
}

function withoutLineEnding(text: string): string {
  if (text.endsWith("\r\n")) return text.slice(0, -2);
  return text.endsWith("\n") || text.endsWith("\r") ? text.slice(0, -1) : text;
}

interface FencedCode {
  lines: string;  // the code without the line break that ends it
  language: string | null;
}

// A block of fenced code, read from its fence lines alone: a block opens with a
// fence, and when one closes it, it is the last line of the block that is not blank.
// Null for a fence that is indented, whose code lines lose that indent.
function fencedCode(text: string): FencedCode | null {
  const block = fencedBlock(text, lastFilledLine(text)?.start ?? 0);
  if (block === null || block.fence.indent > 0) return null;
  const lines = withoutLineEnding(text.slice(block.opener.next, block.closer?.start ?? text.length));
  return { lines, language: fenceLanguage(text.slice(0, block.opener.end)) };
}

function holdsDefinitions(tree: Root): boolean {
  let found = false;
  visit(tree, (node) => {
    if (node.type !== "definition" && node.type !== "footnoteDefinition") return;
    found = true;
    return EXIT;
  });
  return found;
}

// A piece of fenced code, drawn from its fence lines. `last` is the fence drawn at the
// same block the time before, whose line groups the page holds.
function fencePiece(first: number, block: string, fenced: FencedCode, closed: boolean, before: Before, last: LineGroups | undefined): Piece {
  const lines = lineGroups(fenced.lines, last);
  let keepGroups = 0;
  while (keepGroups < lines.groups.length && lines.groups[keepGroups] === last?.groups[keepGroups]) keepGroups += 1;
  const drawn: DrawnPiece = { kind: "fence", first, lineBreak: before.drew, language: fenced.language, keepGroups, groups: lines.groups.slice(keepGroups) };
  return { first, blocks: [block], closed, drawn, after: { seen: before.seen, drew: true }, lines };
}

// A piece drawn from its part of a parsed tree.
function treePiece(first: number, blocks: readonly string[], nodes: RootContent[], closed: boolean, before: Before): Piece {
  const tree: Root = { type: "root", children: nodes };
  if (holdsDefinitions(tree)) return { first, blocks, closed, drawn: { kind: "defines", first }, after: before };
  const seen = new Set(before.seen);
  const drew = { value: false };
  const elements = elementTree(blocks.join(""), [[remarkParsedTree, tree], [remarkReplyPasses, { seen }]], [[rehypeBlockJoin, { after: before.drew, drew }]]);
  return { first, blocks, closed, drawn: { kind: "tree", first, tree: elements }, after: { seen, drew: before.drew || drew.value } };
}

// The top-level nodes of `blocks` parsed as one text, in two parts: those of every
// block but the last, and those of the last. Blocks are parsed together and with what
// follows them (`next`, the first line of the block after them): what follows a block
// can close what it left open, and that changes where its last blank lines belong (to
// fenced code in a list item at the end of a text, say, but not once the next block
// has begun).
function parsedParts(blocks: readonly string[], next: string): [RootContent[], RootContent[]] {
  const text = blocks.join("");
  const lastStart = text.length - (blocks[blocks.length - 1]?.length ?? 0);
  const { tree, shift } = parseMarkdown(text + next);
  const at = (node: RootContent) => (node.position?.start.offset ?? shift) - shift;
  const nodes = tree.children.filter((node) => at(node) < text.length);
  return [nodes.filter((node) => at(node) < lastStart), nodes.filter((node) => at(node) >= lastStart)];
}

// The pieces of `blocks` from block `first` on, the text's last blocks: one parse for
// them all, save fenced code at either end, which is drawn from its fence lines. The
// last block is a piece of its own, the one the next growth draws again.
function drawPieces(blocks: readonly string[], first: number, before: Before, fences: ReadonlyMap<number, LineGroups>): Piece[] {
  const pieces: Piece[] = [];
  const add = (piece: Piece) => {
    pieces.push(piece);
    before = piece.after;
  };
  let from = first;
  const lastIndex = blocks.length - 1;
  const head = blocks[from];
  const headFence = head === undefined ? null : fencedCode(head);
  if (head !== undefined && headFence !== null) {
    add(fencePiece(from, head, headFence, from < lastIndex, before, fences.get(from)));
    from += 1;
  }
  if (from > lastIndex) return pieces;
  const tail = blocks[lastIndex] ?? "";
  const tailFence = fencedCode(tail);
  const parsed = blocks.slice(from, tailFence === null ? undefined : lastIndex);
  const next = tailFence === null ? "" : tail.slice(0, lineAt(tail, 0).end);
  if (parsed.length > 0) {
    const [closed, open] = parsedParts(parsed, next);
    if (tailFence !== null) add(treePiece(from, parsed, [...closed, ...open], true, before));
    else {
      if (parsed.length > 1) add(treePiece(from, parsed.slice(0, -1), closed, true, before));
      add(treePiece(lastIndex, [tail], open, false, before));
    }
  }
  if (tailFence !== null) add(fencePiece(lastIndex, tail, tailFence, false, before, fences.get(lastIndex)));
  return pieces;
}

// The pieces of the last drawing that still stand: their blocks are unchanged, and
// those that had a block after them still have one.
function keptPieces(last: readonly Piece[], blocks: readonly string[]): Piece[] {
  const kept: Piece[] = [];
  for (const piece of last) {
    const end = piece.first + piece.blocks.length;
    if (piece.closed !== end < blocks.length || piece.blocks.some((block, index) => blocks[piece.first + index] !== block)) break;
    kept.push(piece);
  }
  return kept;
}

// One streaming view's drawing, as its text grows. A byte order mark the text opens with
// is left out, as the whole text's parse leaves it out.
export class StreamDrawing {
  private blocks: readonly string[] = [];
  private pieces: readonly Piece[] = [];
  private readonly cap = new NestingCap();

  draw(text: string): DrawAnswer {
    const body = this.cap.cap(text.startsWith(kByteOrderMark) ? text.slice(1) : text);
    const blocks = extendStreamBlocks(this.blocks, body);
    const kept = keptPieces(this.pieces, blocks);
    const end = kept[kept.length - 1];
    const fences = new Map(this.pieces.flatMap((piece) => (piece.lines ? [[piece.first, piece.lines] as const] : [])));
    const drawn = drawPieces(blocks, end ? end.first + end.blocks.length : 0, end?.after ?? { seen: new Set(), drew: false }, fences);
    this.blocks = blocks;
    this.pieces = [...kept, ...drawn];
    const defines = this.pieces.some((piece) => piece.drawn.kind === "defines");
    return { keep: kept.length, pieces: drawn.map((piece) => piece.drawn), whole: defines ? replyTree(text) : null };
  }
}
