import { kPreviewHost } from "./hosts";

// Where a link in a conversation opens. One rule for clicks and for the right-click
// menu's link entries, so both agree on which links the app takes over.

const kWeb = /^https?:\/\//i;

// An http(s) link is itself; a container preview path is a page of the preview host;
// anything else is not a web link the app opens.
export function resolveLink(target: string, previewHost = kPreviewHost): string | null {
  if (kWeb.test(target)) return target;
  if (target.startsWith("/preview/")) return previewHost + target;
  return null;
}

const kPreview = /^(?:https?:\/\/[^/?#]*)?\/preview\/([^/?#]+)/i;

export function previewIdOf(target: string): string | null {
  return kPreview.exec(target)?.[1] ?? null;
}

export type LinkRoute =
  // Nothing to open; the page must still not navigate (cancelDefault).
  | { kind: "none"; cancelDefault: boolean }
  // A page of the user's container: fetch its access token, then show it in the viewer.
  | { kind: "preview"; previewId: string; url: string }
  | { kind: "viewer"; url: string }
  // Left to the page: "#" (a sandbox link's own handler acts).
  | { kind: "page" }
  // A place in the same text (a footnote and its way back): scrolled to, never navigated.
  | { kind: "anchor"; id: string }
  // Handed to the system: mail and telephone links.
  | { kind: "system"; url: string };

// Only these go to the system's handler; any other scheme or a relative path is
// neither followed by the page nor handed on.
const kSystem = /^(mailto|tel):/i;
const kPageKeeps = /^(https?:\/\/|#|mailto:)/i;

export function routeLink(target: string, previewHost = kPreviewHost): LinkRoute {
  const cancelDefault = !kPageKeeps.test(target);
  if (target === "") return { kind: "none", cancelDefault };
  const previewId = previewIdOf(target);
  if (previewId !== null) {
    return { kind: "preview", previewId, url: kWeb.test(target) ? target : previewHost + target };
  }
  const resolved = resolveLink(target, previewHost);
  if (resolved !== null) return { kind: "viewer", url: resolved };
  if (target === "#") return { kind: "page" };
  if (target.startsWith("#")) return { kind: "anchor", id: target.slice(1) };
  if (kSystem.test(target)) return { kind: "system", url: target };
  return { kind: "none", cancelDefault: true };
}
