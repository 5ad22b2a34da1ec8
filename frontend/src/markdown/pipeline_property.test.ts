import type { Element, Nodes, Root } from "hast";

import type { DrawAnswer } from "./draw_protocol";
import { replyTree, TreeTooLarge } from "./markdown_tree";
import { kMaxNesting } from "./nesting_cap";
import { kMaxBlankRun, kMaxDrawnBlocks, kMaxDrawnChars, kMaxRunChars, kTailChars, replyBounds } from "./reply_bounds";
import { StreamDrawing } from "./stream_pieces";
import { kMaxTableColumns, kMaxTableRows } from "./table_cap";

// The Markdown pipeline against the structures a hostile service sends to stall the
// page, mixed at random (from a fixed seed, so a failure repeats): deep quotes and lists,
// long runs, wide and long tables, thousands of blocks, links by the thousand. Whatever
// comes, the page draws a bounded part holding the reply's end, its tables and nesting
// within their caps, and drawing it whole or as it streams in never fails but as a
// tree too large to draw (which the page shows as plain text).

function random(seed: number) {
  let state = seed >>> 0;
  return (below: number) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state % below;
  };
}

type Pick = (below: number) => number;

const kPieces: ((pick: Pick) => string)[] = [
  (pick) => `${">".repeat(1 + pick(200))} quoted\n\n`,
  (pick) => `${"> - ".repeat(1 + pick(80))}mixed\n\n`,
  (pick) => Array.from({ length: 1 + pick(120) }, (_, i) => `${"  ".repeat(i)}- level ${i}\n`).join("") + "\n",
  (pick) => `${"w".repeat(1 + pick(3 * kMaxRunChars))} `,
  (pick) => `    code\n${" ".repeat(pick(3 * kMaxBlankRun))}x\n\n`,
  (pick) => {
    const columns = 1 + pick(kMaxTableColumns + 30);
    const rows = pick(40);
    return `|${" h |".repeat(columns)}\n|${" - |".repeat(columns)}\n${`|${" v |".repeat(columns)}\n`.repeat(rows)}\n`;
  },
  (pick) => `|a|b|\n|-|-|\n${"|1|2|\n".repeat(pick(kMaxTableRows + 200))}\n`,
  (pick) => "Short paragraph.\n\n".repeat(pick(kMaxDrawnBlocks + 500)),
  (pick) => Array.from({ length: pick(2000) }, (_, i) => `[l${i}](https://example.com/${i}) `).join("") + "\n\n",
  (pick) => "a line that goes on\n".repeat(pick(5000)),
  (pick) => `\`\`\`\n${"code line\n".repeat(pick(300))}\`\`\`\n\n`,
  (pick) => "lorem ipsum dolor sit amet ".repeat(pick(kMaxDrawnChars / 20)),
  () => "*".repeat(40) + "x" + "*".repeat(40) + "\n\n",
];

const kEnd = "\n\nThe end: run `make install` now.";

function hostileReply(pick: Pick): string {
  let text = "";
  for (let count = 1 + pick(6); count > 0; count -= 1) text += kPieces[pick(kPieces.length)]?.(pick) ?? "";
  return text + kEnd;
}

function elements(tree: Nodes, found: Element[] = []): Element[] {
  if (tree.type === "element") found.push(tree);
  if ("children" in tree) for (const child of tree.children) elements(child, found);
  return found;
}

function depthOf(tree: Nodes, tags: ReadonlySet<string>): number {
  const inside = "children" in tree ? Math.max(0, ...tree.children.map((child) => depthOf(child, tags))) : 0;
  return inside + (tree.type === "element" && tags.has(tree.tagName) ? 1 : 0);
}

function checkTree(tree: Root): void {
  for (const table of elements(tree).filter((element) => element.tagName === "table")) {
    const rows = elements(table).filter((element) => element.tagName === "tr");
    expect(rows.length).toBeLessThanOrEqual(kMaxTableRows + 2);
    for (const row of rows) expect(row.children.filter((cell) => cell.type === "element").length).toBeLessThanOrEqual(kMaxTableColumns + 1);
  }
  expect(depthOf(tree, new Set(["blockquote", "ul", "ol"]))).toBeLessThanOrEqual(kMaxNesting + 1);
}

// Draws `draw()`, a tree too large to draw being the one failure allowed.
function drawn<T>(draw: () => T): T | null {
  try {
    return draw();
  } catch (error) {
    expect(error).toBeInstanceOf(TreeTooLarge);
    return null;
  }
}

describe("the Markdown pipeline against hostile structures", () => {
  it.each(Array.from({ length: 24 }, (_, seed) => [seed]))("draws a bounded part holding the end of hostile reply %i", (seed) => {
    const pick = random(seed + 1);
    const text = hostileReply(pick);
    const bounds = replyBounds(text);
    expect(bounds.total).toBe(text.length);
    expect(bounds.head.length).toBeLessThanOrEqual(kMaxDrawnChars + kTailChars + Math.ceil(kMaxDrawnChars / kMaxRunChars));
    expect(bounds.tail.length).toBeLessThanOrEqual(kTailChars + 2);
    expect((bounds.tail || bounds.head).endsWith(kEnd)).toBe(true);
    if (!bounds.cut) expect(bounds.head).toBe(text);
    // No run past its limit is drawn (a run cut short ends in its mark).
    for (const part of [bounds.head, bounds.tail]) {
      expect(part).not.toMatch(new RegExp(`\\S{${kMaxRunChars + 2}}|[ \\t]{${kMaxBlankRun + 1}}`));
    }
    for (const part of [bounds.head, bounds.tail]) {
      const whole = drawn(() => replyTree(part));
      if (whole) checkTree(whole);
    }
    const stream = new StreamDrawing();
    const steps = 2 + pick(4);
    let last: DrawAnswer | null = null;
    for (let step = 1; step <= steps; step += 1) {
      const grown = replyBounds(text.slice(0, Math.ceil((text.length * step) / steps))).head;
      last = drawn(() => stream.draw(grown));
      if (last === null) break;
      for (const piece of last.pieces) if (piece.kind === "tree") checkTree(piece.tree);
    }
  }, 120_000);
});
