import { renderHook } from "@testing-library/react";

import { useStreamDrawing } from "./stream_drawing";

describe("drawing a streaming text", () => {
  const grow = (texts: string[]) => {
    const hook = renderHook(({ text }) => useStreamDrawing(text), { initialProps: { text: texts[0] ?? "" } });
    return texts.map((text) => {
      hook.rerender({ text });
      return hook.result.current;
    });
  };

  it("keeps the elements of closed blocks and draws only the last again", () => {
    const paragraphs = (count: number) => Array.from({ length: count }, (_, n) => `Paragraph ${n}.\n\n`).join("");
    const texts = Array.from({ length: 80 }, (_, count) => `${paragraphs(count)}Last`);
    const drawings = grow([...texts, `${paragraphs(79)}Last one`]);
    const [before, after] = drawings.slice(-2);
    expect(after?.length).toBeGreaterThan(1);
    expect(after).toHaveLength(before?.length ?? -1);
    after?.slice(0, -1).forEach((node, index) => expect(node).toBe(before?.[index]));
    expect(after?.[after.length - 1]).not.toBe(before?.[before.length - 1]);
  });

  it("keeps drawing a growing fence as the one block it is", () => {
    const code = "```ts\n" + Array.from({ length: 50 }, (_, n) => `let v${n} = ${n};\n\n`).join("");
    const drawings = grow([code.slice(0, 40), code.slice(0, 400), code]);
    expect(drawings.map((nodes) => nodes?.length)).toEqual([1, 1, 1]);
  });

  it("draws a text holding a link definition whole", () => {
    const [before, after] = grow(["[a] is used\n\nthen", "[a] is used\n\n[a]: https://example.com\n"]);
    expect(before).not.toBeNull();
    expect(after).toBeNull();
  });
});
