import { memo } from "react";
import Markdown from "react-markdown";

import { kLinkScopeAttribute, useLinkClicks } from "../links/link_clicks";
import { kComponents } from "./markdown_components";
import { kParsePlugins } from "./markdown_parse";
import { remarkReplyPasses } from "./media_tree";
import { useStreamDrawing } from "./stream_drawing";
import { filterUrl } from "./url_filter";
import "./markdown.css";

const kRemarkPlugins = [...kParsePlugins, remarkReplyPasses];

export interface MarkdownViewProps {
  text: string;
  // Text that grows while it streams in: drawn block by block, so a new piece re-parses
  // only the last block. It draws what the whole text draws.
  streaming?: boolean;
}

const Block = memo(function Block({ text }: { text: string }) {
  return (
    <Markdown remarkPlugins={kRemarkPlugins} urlTransform={filterUrl} components={kComponents}>
      {text}
    </Markdown>
  );
});

function StreamedBlocks({ text }: { text: string }) {
  return useStreamDrawing(text) ?? <Block text={text} />;
}

// Agent text drawn as elements: raw HTML in it stays text, unsafe link schemes are
// emptied, and links are routed by the app instead of navigating the page. Memoised:
// a streamed reply re-renders its row for every event, mostly without new text to draw.
export const MarkdownView = memo(function MarkdownView({ text, streaming = false }: MarkdownViewProps) {
  useLinkClicks();
  return (
    <div className="md" {...{ [kLinkScopeAttribute]: "" }}>
      {streaming ? <StreamedBlocks text={text} /> : <Block text={text} />}
    </div>
  );
});
