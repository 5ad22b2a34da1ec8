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
    const [first, second, third] = grow(["# Title\n\nA para", "# Title\n\nA paragraph.\n\nNext", "# Title\n\nA paragraph.\n\nNext one"]);
    expect(second?.[0]).toBe(first?.[0]);
    expect(third).toHaveLength(3);
    third?.slice(0, -1).forEach((node, index) => expect(node).toBe(second?.[index]));
    expect(third?.[third.length - 1]).not.toBe(second?.[second.length - 1]);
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
