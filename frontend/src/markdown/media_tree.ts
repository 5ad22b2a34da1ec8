import type { Nodes, Parent, Root } from "mdast";
import { SKIP, visit } from "unist-util-visit";

import { isWorkspaceMediaPath, normaliseMediaPath } from "../links/media_path";
import { capTables } from "./table_cap";

// Tree passes over a reply before it is drawn.

export const kSandboxPrefix = "sandbox:";

// Each workspace media file is shown once per text: a later image, link or code span
// naming a file already seen goes, with its content. `seen` holds the files shown
// before this tree and gains those it shows.
function dropRepeatedMedia(tree: Root, seen: Set<string>): void {
  visit(tree, (node: Nodes, index, parent: Parent | undefined) => {
    const path = mediaPathOf(node);
    if (path === null || parent === undefined || index === undefined) return;
    const key = normaliseMediaPath(path);
    if (!seen.has(key)) {
      seen.add(key);
      return;
    }
    parent.children.splice(index, 1);
    return [SKIP, index];
  });
}

function mediaPathOf(node: Nodes): string | null {
  if (node.type === "image" || node.type === "link") return isWorkspaceMediaPath(node.url) ? node.url : null;
  if (node.type === "inlineCode") {
    const text = node.value.trim();
    return isWorkspaceMediaPath(text) ? text : null;
  }
  return null;
}

// "sandbox:" is not a scheme the URL filter lets through; as "#sandbox:…" the link
// survives it and is drawn as a local-file link.
function markSandboxLinks(tree: Root): void {
  visit(tree, "link", (node) => {
    if (node.url.toLowerCase().startsWith(kSandboxPrefix)) node.url = `#${node.url}`;
  });
}

export interface ReplyPassOptions {
  // The normalised paths of the media files shown before this text, when it goes on
  // from another; the passes add those this text shows.
  seen?: Set<string>;
}

export function remarkReplyPasses(options: ReplyPassOptions = {}) {
  return (tree: Root) => {
    capTables(tree);
    dropRepeatedMedia(tree, options.seen ?? new Set());
    markSandboxLinks(tree);
  };
}
