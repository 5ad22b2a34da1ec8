import { describe, expect, it } from "vitest";

import { extendStreamBlocks, streamBlocks } from "./stream_blocks";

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

describe("extendStreamBlocks", () => {
  const reply =
    "## Plan\n\nRead **the** file.\n\n```ts\nlet a;\n\n```\n\n- one\n\n  more\n- two\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\n~~~~\n~~~\n\nx\n~~~~\n\nend\n";

  it("splits every growth of a reply as splitting it whole does", () => {
    for (let cut = 0; cut <= reply.length; cut += 1) {
      let blocks = streamBlocks(reply.slice(0, cut));
      for (let step = cut + 1; step <= reply.length; step += 7) {
        blocks = extendStreamBlocks(blocks, reply.slice(0, step));
        expect(blocks, `from ${cut} to ${step}`).toEqual(streamBlocks(reply.slice(0, step)));
      }
    }
  });

  it.each([
    ["shorter text", "a\n\nbc", "a\n\nb"],
    ["other text", "a\n\nbc", "x\n\nbcd"],
    ["an earlier block changed", "a\n\nbc", "z\n\nbcd"],
  ])("splits %s from the start", (_name, before, after) => {
    expect(extendStreamBlocks(streamBlocks(before), after)).toEqual(streamBlocks(after));
  });
});
