import { describe, expect, it } from "vitest";

import { streamBlocks } from "./stream_blocks";

describe("streamBlocks", () => {
  it.each([
    ["one paragraph", "hello\nworld", ["hello\nworld"]],
    ["blank lines end blocks", "a\n\nb\n\n\nc", ["a\n\n", "b\n\n\n", "c"]],
    ["fenced code keeps its blank lines", "```\nx\n\ny\n```\n\nafter", ["```\nx\n\ny\n```\n\n", "after"]],
    ["a shorter fence does not close a longer one", "````\n```\n\nz\n````\n\nend", ["````\n```\n\nz\n````\n\n", "end"]],
    ["an unclosed fence holds the rest", "```ts\nlet a;\n\nlet b;", ["```ts\nlet a;\n\nlet b;"]],
    ["an indented line goes on with the list", "- a\n\n  more of a\n- b\n\nnext", ["- a\n\n  more of a\n- b\n\n", "next"]],
    ["empty text", "", []],
  ])("%s", (_name, text, blocks) => {
    expect(streamBlocks(text)).toEqual(blocks);
    expect(streamBlocks(text).join("")).toBe(text);
  });

  it("leaves every block but the last unchanged as text grows", () => {
    const before = streamBlocks("# Title\n\nfirst para\n\nsecond pa");
    const after = streamBlocks("# Title\n\nfirst para\n\nsecond paragraph goes on");
    expect(after.slice(0, -1)).toEqual(before.slice(0, -1));
  });
});
