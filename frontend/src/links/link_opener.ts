import { commands } from "../backend/commands";
import { pagePlatform } from "../shell/page_platform";
import { routeLink } from "./link_route";
import { linkViewerStore } from "./link_viewer_store";

// Acting on a routed link: previews get their access token first, web pages open in the
// link viewer, mail links go to the system. A click the platform delivers twice opens
// its page once.

export interface LinkOpenerDeps {
  previewToken(previewId: string): Promise<string>;
  openInViewer(url: string): void;
  openUrl(url: string): Promise<unknown>;
  scrollTo(id: string): void;
  now(): number;
  warn(message: string, detail?: unknown): void;
}

export const kRepeatGuardMs = 500;

export interface LinkOpener {
  // Handles a link target; answers whether the page's own navigation must be stopped.
  open(target: string): boolean;
  openPreview(previewId: string, url: string): Promise<void>;
}

export function createLinkOpener(deps: LinkOpenerDeps, previewHost?: string): LinkOpener {
  let last: { url: string; at: number } | null = null;
  const fresh = (url: string) => {
    const now = deps.now();
    if (last && last.url === url && now - last.at < kRepeatGuardMs) return false;
    last = { url, at: now };
    return true;
  };

  const openPreview = async (previewId: string, url: string) => {
    let target = url;
    try {
      const tokenUrl = await deps.previewToken(previewId);
      // The answer carries the preview's access token; anything but a web address is not one.
      if (/^https?:\/\//i.test(tokenUrl)) target = tokenUrl;
    } catch (error) {
      deps.warn("[preview] generate-token failed, opening bare URL:", error);
    }
    deps.openInViewer(target);
  };

  return {
    openPreview,
    open(target) {
      const route = routeLink(target, previewHost);
      switch (route.kind) {
        case "none":
          return route.cancelDefault;
        case "page":
          return false;
        case "anchor":
          deps.scrollTo(route.id);
          return true;
        case "preview":
          if (fresh(route.url)) void openPreview(route.previewId, route.url);
          return true;
        case "viewer":
          if (fresh(route.url)) deps.openInViewer(route.url);
          return true;
        case "system":
          deps.openUrl(route.url).catch((error: unknown) => deps.warn("[md-link] openUrl failed", error));
          return true;
      }
    },
  };
}

function scrollToElement(id: string): void {
  let name = id;
  try {
    name = decodeURIComponent(id);
  } catch {
    // A malformed escape names the element as written.
  }
  document.getElementById(name)?.scrollIntoView({ block: "center" });
}

// A window without a link viewer hands web pages to the system browser instead, so a
// click there is never silently lost.
export function openInViewerOrBrowser(url: string, store = linkViewerStore, openUrl = pagePlatform.openUrl): void {
  const viewer = store.getState();
  if (viewer.hosted) {
    viewer.open(url);
    return;
  }
  openUrl(url).catch((error: unknown) => console.warn("[md-link] openUrl failed", error));
}

export const linkOpener = createLinkOpener({
  previewToken: (previewId) => commands.chatGeneratePreviewToken({ previewId }).then(String),
  openInViewer: (url) => openInViewerOrBrowser(url),
  openUrl: (url) => pagePlatform.openUrl(url),
  scrollTo: (id) => scrollToElement(id),
  now: () => Date.now(),
  warn: (message, detail) => console.warn(message, detail),
});
