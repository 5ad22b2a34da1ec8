import type { Root } from "mdast";
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import { unified } from "unified";

// Agent text is CommonMark with the GitHub extensions. The view's drawing and the
// splitting of streamed text read the same trees, from this one parser.

export const kParsePlugins = [remarkGfm];

export const kByteOrderMark = "\uFEFF";

const kParser = unified().use(remarkParse).use(kParsePlugins).freeze();

// The tree of `text` read as a part of its document after the document's start: a byte
// order mark opening it is a character there, not the mark a document may start with.
// `shift` is what to take from the tree's offsets to get offsets into `text`.
export function parseMarkdown(text: string): { tree: Root; shift: number } {
  const lead = text.startsWith(kByteOrderMark) ? "\n" : "";
  return { tree: kParser.parse(lead + text), shift: lead.length };
}
