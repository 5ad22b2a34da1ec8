import type { Element } from "hast";
import type { MouseEvent, ReactNode } from "react";
import type { Components } from "react-markdown";

import { CodeBlock } from "./CodeBlock";
import { OutsideImage } from "./OutsideImage";
import { imageSource } from "./image_source";
import { codeLanguage, holdsMedia, kSandboxHref, mediaCodePath, mediaImagePath, mediaLinkPath, textOf } from "./hast_media";
import { useMarkdownServices } from "./media_services";
import { WorkspaceMedia } from "./WorkspaceMedia";

// How the elements of agent text are drawn: links routed by the app, workspace media
// as media blocks, code blocks with their bar and numbered lines.

function SandboxLink({ path, children }: { path: string; children: ReactNode }) {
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

export const kComponents: Components = {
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
    const where = imageSource(source);
    if (where.kind === "outside") return <OutsideImage url={where.url} host={where.host} alt={alt ?? ""} />;
    return <img {...rest} src={where.kind === "own" ? where.url : undefined} alt={alt ?? ""} />;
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
