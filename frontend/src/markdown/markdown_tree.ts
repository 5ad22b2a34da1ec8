import type { Element, Nodes as HastNodes, Root as HastRoot } from "hast";
import { urlAttributes } from "html-url-attributes";
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { unified, type PluggableList } from "unified";
import { visit } from "unist-util-visit";
import { VFile } from "vfile";

import { revealBidiControls } from "../ui/bidi";
import { kParsePlugins } from "./markdown_parse";
import { remarkReplyPasses } from "./media_tree";
import { capNesting } from "./nesting_cap";
import { filterUrl } from "./url_filter";

// Agent text as the element tree the page draws, made away from the page: parsed, put
// through the reply's tree passes, turned into elements, raw HTML made text and link
// targets filtered. The page only turns the tree into its components, so what it draws
// is what drawing the text on the page would draw.

// Trees deeper or larger than this are not drawn: the page would spend too long on them.
export const kMaxTreeDepth = 256;
export const kMaxTreeNodes = 100_000;

export class TreeTooLarge extends Error {}

// A link's text is what the user reads before following it: drawn as the characters it
// holds, in their order.
function revealLinkText(link: Element): void {
  visit(link, "text", (text) => {
    text.value = revealBidiControls(text.value);
  });
}

// Where the text becomes elements, the nodes nothing reads any more are dropped: the
// tree crosses to the page as a copy, and its source positions are most of it.
function settle(tree: HastRoot): void {
  const stack: { node: HastNodes; depth: number }[] = [{ node: tree, depth: 0 }];
  let count = 0;
  for (let item = stack.pop(); item !== undefined; item = stack.pop()) {
    const { node, depth } = item;
    count += 1;
    if (depth > kMaxTreeDepth || count > kMaxTreeNodes) throw new TreeTooLarge("the reply's tree is too large to draw");
    delete node.position;
    if ("children" in node) for (const child of node.children) stack.push({ node: child, depth: depth + 1 });
  }
  visit(tree, (node, index, parent) => {
    if (node.type === "raw" && parent && typeof index === "number") {
      parent.children[index] = { type: "text", value: node.value };
      return index;
    }
    if (node.type !== "element") return;
    if (node.tagName === "a") revealLinkText(node);
    for (const key in urlAttributes) {
      const test = urlAttributes[key];
      if (Object.hasOwn(urlAttributes, key) && Object.hasOwn(node.properties, key) && (test === null || test?.includes(node.tagName))) {
        node.properties[key] = filterUrl(String(node.properties[key] || ""));
      }
    }
  });
}

// The element tree of `text` through the given plugins, as the Markdown component's
// pipeline makes it.
export function elementTree(text: string, remarkPlugins: PluggableList, rehypePlugins: PluggableList = []): HastRoot {
  const processor = unified().use(remarkParse).use(remarkPlugins).use(remarkRehype, { allowDangerousHtml: true }).use(rehypePlugins);
  const file = new VFile();
  file.value = text;
  const tree = processor.runSync(processor.parse(file), file) as HastRoot;
  settle(tree);
  return tree;
}

// The tree of a whole reply.
export function replyTree(text: string): HastRoot {
  return elementTree(capNesting(text), [...kParsePlugins, remarkReplyPasses]);
}
