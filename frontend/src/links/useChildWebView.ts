import { useEffect, useRef, type RefObject } from "react";

import { kLinkViewerLabel, type ChildWebViews } from "./child_webview";
import { childArea } from "./panel_geometry";

export const kSlideInWaitMs = 500;

export interface ChildWebViewOptions {
  webviews: ChildWebViews;
  // Null while the panel is closed or has nothing to show.
  url: string | null;
  // Bumped by Refresh: the view is made anew.
  generation: number;
  panel: RefObject<HTMLElement | null>;
  body: RefObject<HTMLElement | null>;
  onSettled: () => void;
  // Each address the view's page comes to have, from the moment it is made.
  onLocation: (url: string) => void;
  log?: Pick<Console, "info" | "warn">;
}

// Hosts the one child web view of the link viewer: made after the panel's slide-in,
// fitted to the panel's body, re-fitted as it changes, and closed when the URL changes,
// on Refresh, when the panel closes and when the page goes.
export function useChildWebView(options: ChildWebViewOptions): void {
  const { webviews, url, generation, panel, body, onSettled, onLocation, log = console } = options;
  const settled = useRef(onSettled);
  const located = useRef(onLocation);
  useEffect(() => {
    settled.current = onSettled;
    located.current = onLocation;
  });

  // The view that is made and not yet closed, whose locations are passed on. A closed
  // view's last locations reach the page before the answer that makes the next one.
  const live = useRef(false);
  useEffect(
    () =>
      webviews.onLocation((label, location) => {
        if (label === kLinkViewerLabel && live.current) located.current(location);
      }),
    [webviews],
  );

  useEffect(() => {
    if (url === null) return;
    let ended = false;
    let created = false;
    const cleanups: (() => void)[] = [];

    const area = () => {
      const rect = panel.current?.getBoundingClientRect();
      const top = body.current?.offsetTop ?? 0;
      return childArea(rect?.left ?? 0, rect?.width ?? 0, top, window.innerHeight);
    };

    const fit = () => {
      if (ended || !created) return;
      const { x, y, width, height } = area();
      webviews.setPosition(kLinkViewerLabel, x, y).catch((e: unknown) => log.warn("[link-viewer] setPosition failed:", e));
      webviews.setSize(kLinkViewerLabel, width, height).catch((e: unknown) => log.warn("[link-viewer] setSize failed:", e));
    };

    const create = () => {
      if (ended) return;
      const where = area();
      if (where.width <= 0 || where.height <= 0) {
        log.warn("[link-viewer] computed size <= 0, retry on resize", where, { width: window.innerWidth, height: window.innerHeight });
        window.addEventListener("resize", create, { once: true });
        cleanups.push(() => window.removeEventListener("resize", create));
        return;
      }
      log.info("[link-viewer] creating", where, url);
      webviews.create(kLinkViewerLabel, where, url).then(
        () => {
          if (ended) return;
          created = true;
          live.current = true;
          fit();
          window.addEventListener("resize", fit);
          cleanups.push(() => window.removeEventListener("resize", fit));
          if (typeof ResizeObserver !== "undefined" && body.current) {
            const observer = new ResizeObserver(fit);
            observer.observe(body.current);
            cleanups.push(() => observer.disconnect());
          }
          settled.current();
        },
        (error: unknown) => {
          log.warn("[link-viewer] backend create failed:", error);
          if (!ended) settled.current();
        },
      );
    };

    // Wait for the slide-in, so the view is not placed where the panel only passes by.
    let frame = 0;
    const afterSlide = () => {
      clearTimeout(timer);
      panel.current?.removeEventListener("transitionend", onTransition);
      frame = requestAnimationFrame(create);
    };
    const onTransition = (event: TransitionEvent) => {
      if (event.propertyName === "transform") afterSlide();
    };
    const timer = setTimeout(afterSlide, kSlideInWaitMs);
    panel.current?.addEventListener("transitionend", onTransition);

    return () => {
      ended = true;
      live.current = false;
      clearTimeout(timer);
      cancelAnimationFrame(frame);
      panel.current?.removeEventListener("transitionend", onTransition);
      for (const cleanup of cleanups) cleanup();
      // Closed whether or not creation finished: a late one must not stay behind.
      webviews.close(kLinkViewerLabel).catch((e: unknown) => log.warn("[link-viewer] close failed:", e));
    };
  }, [webviews, url, generation, panel, body, log]);
}
