import type { Nodes, Parent, Root } from "mdast";
import { SKIP, visit } from "unist-util-visit";

import { isWorkspaceMediaPath, normaliseMediaPath } from "../links/media_path";

// Tree passes over a reply before it is drawn.

export const kSandboxPrefix = "sandbox:";

// Each workspace media file is shown once per text: a later image, link or code span
// naming a file already seen goes, with its content.
function dropRepeatedMedia(tree: Root): void {
  const seen = new Set<string>();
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

export function remarkReplyPasses() {
  return (tree: Root) => {
    dropRepeatedMedia(tree);
    markSandboxLinks(tree);
  };
}
