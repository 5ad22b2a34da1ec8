import { describe, expect, it } from "vitest";

import { closesFence, fenceOpener, fencedBlock } from "./fence_lines";

describe("fence lines", () => {
  it.each([
    ["```", { marker: "```", indent: 0 }],
    ["   ~~~~ info `with` ticks", { marker: "~~~~", indent: 3 }],
    ["```ts title", { marker: "```", indent: 0 }],
    ["    ```", null],
    ["\t```", null],
    ["``", null],
    ["```a`b", null],
    ["> ```", null],
  ])("%j opens %j", (line, fence) => {
    expect(fenceOpener(line)).toEqual(fence);
  });

  it.each([
    ["```", true],
    ["   ````  \t", true],
    ["``", false],
    ["~~~", false],
    ["``` x", false],
    ["```\u00a0", false],
    ["    ```", false],
  ])("%j closes a fence of three backticks: %s", (line, closes) => {
    expect(closesFence(line, { marker: "```", indent: 0 })).toBe(closes);
  });

  it.each([
    ["a closing line", "```\na\n```\nb", 6],
    ["a closing line ending the text", "```\na\n```", 6],
    ["a line ending of either kind", "```\r\na\r\n```\r\n", 8],
    ["no closing line", "```\na\n``\n~~~", null],
  ])("finds %s", (_name, text, closer) => {
    expect(fencedBlock(text)?.closer?.start ?? null).toBe(closer);
  });
});
