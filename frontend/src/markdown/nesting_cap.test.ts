import type { Nodes } from "mdast";
import { describe, expect, it } from "vitest";

import { parseMarkdown } from "./markdown_parse";
import { capNesting, kMaxNesting, NestingCap } from "./nesting_cap";

// How deeply block quotes and lists nest in the parse of `text`, and its text.
function parsed(text: string): { depth: number; text: string } {
  let deepest = 0;
  let words = "";
  const walk = (node: Nodes, depth: number) => {
    const here = node.type === "blockquote" || node.type === "list" ? depth + 1 : depth;
    deepest = Math.max(deepest, here);
    if (node.type === "text") words += node.value;
    if ("children" in node) for (const child of node.children) walk(child, here);
  };
  walk(parseMarkdown(text).tree, 0);
  return { depth: deepest, text: words };
}

describe("capNesting", () => {
  it.each([
    ["block quotes on one line", ">>>> x", ">>>\\> x"],
    ["quotes and items on one line", "> - > - x", "> - > \\- x"],
    ["ordered items", "1. 2) 3. 4. x", "1. 2) 3. 4\\. x"],
    ["items nested by indentation", "- a\n  - b\n    - c\n      - d\n", "- a\n  - b\n    - c\n      \\- d\n"],
    ["quotes over lines, blank lines closing them", "> > > > a\n\n> > > > b", "> > > \\> a\n\n> > > \\> b"],
    ["tabs after the markers", "-\t-\t-\t-\tx", "-\t-\t-\t\\-\tx"],
  ])("makes the level past the limit literal: %s", (_name, text, capped) => {
    expect(capNesting(text, 3)).toBe(capped);
  });

  it.each([
    ["a thematic break at the limit", "> > > - - -"],
    ["fenced code inside the quotes", "> > ```\n> > > > > x\n> > ```\n"],
    ["indented code", "> > >     > > x"],
    ["a lazy line, which opens nothing", "> > > a\n- - - b"],
    ["items that end before the next begins", "- a\n- b\n- c\n- d\n- e"],
    ["a heading", "> > > # > > x"],
  ])("leaves alone what opens no level past the limit: %s", (_name, text) => {
    expect(capNesting(text, 3)).toBe(text);
  });

  it("leaves replies nested less deeply than the limit as they are", () => {
    const reply = [
      "## Plan\n\n> quoted\n> - with a list\n>   - nested\n>\n> > and a quote in it\n\n",
      "1. first\n   - inner\n     1) deeper\n\n   ```sh\n   > > > > not a quote\n   ```\n",
      "* star\n\t+ plus\n\t\t- dash\n\r\n> a\r\n> > b\r> > > c\n",
      `${"> ".repeat(kMaxNesting)}exactly at the limit\n`,
    ].join("");
    expect(capNesting(reply)).toBe(reply);
  });

  // The replies that froze the page: what nests past the limit is drawn as text.
  it.each([
    ["20 000 block quotes", `${">".repeat(20000)} x`, ">".repeat(20000 - kMaxNesting) + " x"],
    ["a quote and an item, 5 000 times", "> - ".repeat(5000), "> - ".repeat(1000)],
    ["a list nested 80 levels", Array.from({ length: 80 }, (_, n) => `${"  ".repeat(n)}- x${n}`).join("\n"), "- x79"],
  ])("%s parse to the limit, the rest as text", (_name, text, rest) => {
    const drawn = parsed(capNesting(text));
    expect(drawn.depth).toBeLessThanOrEqual(kMaxNesting);
    expect(drawn.depth).toBeGreaterThan(kMaxNesting / 2);
    expect(drawn.text).toContain(rest);
  });

  it("reads a growing text on from its last line as it reads the whole text", () => {
    const text = `intro\n\n${"> - ".repeat(20)}deep\r\n${"> ".repeat(40)}more\r${"  ".repeat(3)}- x\n\`\`\`\n>>>>\n\`\`\`\n${">".repeat(50)}`;
    const cap = new NestingCap(8);
    for (let end = 0; end <= text.length; end += 1) {
      expect(cap.cap(text.slice(0, end)), `at ${end}`).toBe(capNesting(text.slice(0, end), 8));
    }
    expect(cap.cap("other text")).toBe("other text");
  });
});
