import type { Element, ElementContent, Nodes } from "hast";

import { isWorkspaceMediaPath } from "../links/media_path";

// Which drawn elements of a reply become workspace media blocks.

export const kSandboxHref = "#sandbox:";

export function textOf(node: Nodes): string {
  if (node.type === "text") return node.value;
  if (node.type === "element" || node.type === "root") return node.children.map(textOf).join("");
  return "";
}

const prop = (element: Element, name: string): string | null => {
  const value = element.properties[name];
  return typeof value === "string" ? value : null;
};

export function mediaLinkPath(href: string | null | undefined): string | null {
  if (!href || /^(http|#|mailto:)/i.test(href)) return null;
  return isWorkspaceMediaPath(href) ? href : null;
}

export function mediaImagePath(src: string | null | undefined): string | null {
  if (!src || /^(http|data:)/i.test(src)) return null;
  return isWorkspaceMediaPath(src) ? src : null;
}

export function mediaCodePath(text: string): string | null {
  const trimmed = text.trim();
  return isWorkspaceMediaPath(trimmed) ? trimmed : null;
}

function becomesMedia(element: Element): boolean {
  if (element.tagName === "a") return mediaLinkPath(prop(element, "href")) !== null;
  if (element.tagName === "img") return mediaImagePath(prop(element, "src")) !== null;
  if (element.tagName === "code") return mediaCodePath(textOf(element)) !== null;
  return false;
}

// A paragraph holding a media block is drawn as a plain container: a block inside a
// <p> is not valid markup.
export function holdsMedia(node: Element): boolean {
  return node.children.some((child: ElementContent) => child.type === "element" && (becomesMedia(child) || holdsMedia(child)));
}

export function codeLanguage(code: Element | undefined): string | null {
  const classes = code?.properties.className;
  if (!Array.isArray(classes)) return null;
  for (const name of classes) {
    if (typeof name === "string" && name.startsWith("language-")) return name.slice("language-".length);
  }
  return null;
}
