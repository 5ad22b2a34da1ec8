import { describe, expect, it } from "vitest";

import type { DrawAnswer } from "./draw_protocol";
import { applyAnswer, drawnNodes, kEmptyDrawing, type Drawing } from "./drawn_markdown";
import { StreamDrawing } from "./stream_pieces";

// The worker's drawing of a growing text and the page's elements made from its answers.
function grow(texts: string[]) {
  const stream = new StreamDrawing();
  let drawing: Drawing = kEmptyDrawing;
  return texts.map((text) => {
    const answer: DrawAnswer = structuredClone(stream.draw(text));
    drawing = applyAnswer(drawing, answer, true);
    const nodes = drawnNodes(drawing);
    return { answer, nodes: Array.isArray(nodes) ? nodes : null };
  });
}

describe("drawing a streaming text", () => {
  it("keeps the elements of closed blocks and draws only the last again", () => {
    const paragraphs = (count: number) => Array.from({ length: count }, (_, n) => `Paragraph ${n}.\n\n`).join("");
    const texts = Array.from({ length: 80 }, (_, count) => `${paragraphs(count)}Last`);
    const drawings = grow([...texts, `${paragraphs(79)}Last one`]);
    const [before, after] = drawings.slice(-2);
    expect(after?.answer.pieces).toHaveLength(1);
    expect(after?.answer.keep).toBe(79);
    expect(after?.nodes?.length).toBeGreaterThan(1);
    expect(after?.nodes).toHaveLength(before?.nodes?.length ?? -1);
    after?.nodes?.slice(0, -1).forEach((node, index) => expect(node).toBe(before?.nodes?.[index]));
    expect(after?.nodes?.[after.nodes.length - 1]).not.toBe(before?.nodes?.[before.nodes.length - 1]);
  });

  it("keeps drawing a growing fence as the one block it is", () => {
    const code = "```ts\n" + Array.from({ length: 50 }, (_, n) => `let v${n} = ${n};\n\n`).join("");
    const drawings = grow([code.slice(0, 40), code.slice(0, 400), code]);
    expect(drawings.map(({ answer }) => answer.pieces.map((piece) => piece.kind))).toEqual([["fence"], ["fence"], ["fence"]]);
    expect(drawings.map(({ nodes }) => nodes?.length)).toEqual([1, 1, 1]);
  });

  it("draws a text holding a link definition whole", () => {
    const [before, after] = grow(["[a] is used\n\nthen", "[a] is used\n\n[a]: https://example.com\n"]);
    expect(before?.answer.whole).toBeNull();
    expect(after?.answer.whole).not.toBeNull();
    expect(after?.nodes).toBeNull();
  });
});
