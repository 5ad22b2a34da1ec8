import type { Element } from "hast";
import { memo, useRef, type MouseEvent } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";

import { kLinkScopeAttribute, useLinkClicks } from "../links/link_clicks";
import { CodeBlock } from "./CodeBlock";
import { codeLanguage, holdsMedia, kSandboxHref, mediaCodePath, mediaImagePath, mediaLinkPath, textOf } from "./hast_media";
import { remarkReplyPasses } from "./media_tree";
import { useMarkdownServices } from "./media_services";
import { extendStreamBlocks } from "./stream_blocks";
import { filterUrl } from "./url_filter";
import { WorkspaceMedia } from "./WorkspaceMedia";
import "./markdown.css";

const kRemarkPlugins = [remarkGfm, remarkReplyPasses];

function SandboxLink({ path, children }: { path: string; children: React.ReactNode }) {
  const { openLocalFile } = useMarkdownServices();
  const open = (event: MouseEvent) => {
    event.preventDefault();
    openLocalFile(path).catch((error: unknown) => console.warn("[md-link] sandbox open failed", error));
  };
  return (
    <a href="#" onClick={open}>
      {children}
    </a>
  );
}

const kComponents: Components = {
  a({ node: _node, href, children, ...rest }) {
    if (href?.startsWith(kSandboxHref)) return <SandboxLink path={href.slice(kSandboxHref.length)}>{children}</SandboxLink>;
    const media = mediaLinkPath(href);
    if (media !== null) return <WorkspaceMedia path={media} alt={typeof children === "string" ? children : media} />;
    return (
      <a {...rest} href={href}>
        {children}
      </a>
    );
  },
  img({ node: _node, src, alt, ...rest }) {
    const source = typeof src === "string" ? src : null;
    const media = mediaImagePath(source);
    if (media !== null) return <WorkspaceMedia path={media} alt={alt || media} />;
    return <img {...rest} src={source ?? undefined} alt={alt ?? ""} />;
  },
  code({ node: _node, children, ...rest }) {
    const media = mediaCodePath(typeof children === "string" ? children : "");
    if (media !== null) return <WorkspaceMedia path={media} alt={media} />;
    return <code {...rest}>{children}</code>;
  },
  pre({ node }) {
    const code = node?.children.find((child): child is Element => child.type === "element" && child.tagName === "code");
    return <CodeBlock code={code ? textOf(code) : ""} language={codeLanguage(code)} />;
  },
  p({ node, children }) {
    return node && holdsMedia(node) ? <div className="md-block">{children}</div> : <p>{children}</p>;
  },
  table({ node: _node, children, ...rest }) {
    return (
      <div className="md-table">
        <table {...rest}>{children}</table>
      </div>
    );
  },
};

export interface MarkdownViewProps {
  text: string;
  // Text that grows while it streams in: drawn block by block, so a new piece re-parses
  // only the last block.
  streaming?: boolean;
}

const Block = memo(function Block({ text }: { text: string }) {
  return (
    <Markdown remarkPlugins={kRemarkPlugins} urlTransform={filterUrl} components={kComponents}>
      {text}
    </Markdown>
  );
});

// The blocks of a streaming text, split again from its last block only as it grows.
function useStreamBlocks(text: string): string[] {
  const last = useRef<string[]>([]);
  last.current = extendStreamBlocks(last.current, text);
  return last.current;
}

function StreamedBlocks({ text }: { text: string }) {
  return useStreamBlocks(text).map((block, index) => <Block key={index} text={block} />);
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
