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

describe("streamBlocks keeps together what a blank line does not end", () => {
  it.each([
    ["list items after a blank line", "- a\n\n- b\n\n1. c\n\n2. d\n\ne", ["- a\n\n- b\n\n1. c\n\n2. d\n\n", "e"]],
    ["an HTML comment holding blank lines", "<!--\n\nx\n\n-->\n\nafter", ["<!--\n\nx\n\n-->\n\n", "after"]],
    ["a line of a no-break space, which is not blank", "a\n\u00a0\nb", ["a\n\u00a0\nb"]],
    ["a fence a list item closed, then one at the top", "- a\n  ```\n  x\n\nfoo\n```\ncode\n\nmore\n```\n", ["- a\n  ```\n  x\n\n", "foo\n", "```\ncode\n\nmore\n```\n"]],
    ["a fence after a lone carriage return", "a\r```\n\nfoo", ["a\r", "```\n\nfoo"]],
    ["backticks in an info string, which open no fence", "```a`b\n\n```\ncode\n\nmore\n```", ["```a`b\n\n", "```\ncode\n\nmore\n```"]],
    ["a closing fence followed by a no-break space, which closes nothing", "```\nx\n```\u00a0\n\ny\n```\n\nz", ["```\nx\n```\u00a0\n\ny\n```\n\n", "z"]],
  ])("%s", (_name, text, blocks) => {
    expect(streamBlocks(text)).toEqual(blocks);
  });
});
