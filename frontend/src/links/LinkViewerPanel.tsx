import { useCallback, useEffect, useRef, useState, type PointerEvent } from "react";
import type { StoreApi } from "zustand";

import { useI18n } from "../i18n";
import { pagePlatform } from "../shell/page_platform";
import { CloseIcon } from "../ui/icons";
import { childWebViews, type ChildWebViews } from "./child_webview";
import { linkViewerStore, useLinkViewer, type LinkViewerState } from "./link_viewer_store";
import { dragWidth, panelTitle } from "./panel_geometry";
import { kProgressResetMs, kProgressStart, kProgressTickMs, nextProgress } from "./progress";
import { useChildWebView } from "./useChildWebView";
import "./link_viewer.css";

export const kSidePanelClass = "app--sidepanel-open";
export const kSidePanelWidthVar = "--side-panel-width";

export interface LinkViewerPanelProps {
  store?: StoreApi<LinkViewerState>;
  webviews?: ChildWebViews;
  openUrl?: (url: string) => Promise<unknown>;
}

// The main window's panel for web pages and container previews, on its right edge.
export function LinkViewerPanel({ store = linkViewerStore, webviews = childWebViews, openUrl = pagePlatform.openUrl }: LinkViewerPanelProps) {
  const { t } = useI18n();
  const isOpen = useLinkViewer((s) => s.isOpen, store);
  const url = useLinkViewer((s) => s.url, store);
  const width = useLinkViewer((s) => s.panelWidth, store);
  const [generation, setGeneration] = useState(0);
  const [progress, setProgress] = useState(0);
  const [dragging, setDragging] = useState(false);
  // Where the view's page is now: redirects and scripts take it elsewhere than the link.
  const [location, setLocation] = useState<string | null>(null);
  const panel = useRef<HTMLElement | null>(null);
  const body = useRef<HTMLDivElement | null>(null);
  const shown = isOpen && url ? url : null;

  useEffect(() => {
    store.getState().setHosted(true);
    return () => store.getState().setHosted(false);
  }, [store]);

  // The main area narrows by the panel's width while it is open.
  useEffect(() => {
    if (!isOpen) return;
    const root = document.documentElement;
    root.classList.add(kSidePanelClass);
    root.style.setProperty(kSidePanelWidthVar, `${width}px`);
    return () => {
      root.classList.remove(kSidePanelClass);
      root.style.removeProperty(kSidePanelWidthVar);
    };
  }, [isOpen, width]);

  useEffect(() => {
    setProgress(shown ? kProgressStart : 0);
    setLocation(null);
  }, [shown, generation]);

  useEffect(() => {
    if (progress < kProgressStart) return;
    const timer = progress >= 100 ? setTimeout(() => setProgress(0), kProgressResetMs) : setTimeout(() => setProgress(nextProgress), kProgressTickMs);
    return () => clearTimeout(timer);
  }, [progress]);

  const onSettled = useCallback(() => setProgress(100), []);
  useChildWebView({ webviews, url: shown, generation, panel, body, onSettled, onLocation: setLocation });

  useEffect(() => {
    if (!isOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") store.getState().close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [isOpen, store]);

  useEffect(() => {
    if (!dragging) return;
    const move = (event: MouseEvent) => store.getState().setWidth(dragWidth(window.innerWidth, event.clientX));
    const up = () => setDragging(false);
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
  }, [dragging, store]);

  const startDrag = (event: PointerEvent) => {
    event.preventDefault();
    setDragging(true);
  };

  // The header names the origin of what is on screen, never only the link clicked.
  const onScreen = shown === null ? url : (location ?? shown);
  const title = panelTitle(onScreen) ?? t("linkViewer.title");
  const idle = !shown;
  const openTarget = shown === null ? null : location !== null && /^https?:/i.test(location) ? location : shown;
  return (
    <aside
      ref={panel}
      className="link-viewer"
      data-open={isOpen || undefined}
      data-dragging={dragging || undefined}
      style={{ width }}
      aria-label={t("linkViewer.title")}
      aria-hidden={!isOpen}
    >
      <div className="link-viewer__separator" role="separator" aria-orientation="vertical" aria-label={t("linkViewer.resize")} onPointerDown={startDrag} />
      <div className="link-viewer__header">
        <span className="link-viewer__title" title={onScreen ?? undefined}>
          {title}
        </span>
        <button type="button" className="link-viewer__button" disabled={idle} onClick={() => setGeneration((n) => n + 1)}>
          {t("linkViewer.refresh")}
        </button>
        <button
          type="button"
          className="link-viewer__button"
          disabled={idle}
          onClick={() => openTarget && openUrl(openTarget).catch((e: unknown) => console.warn("[md-link] openUrl failed", e))}
        >
          {t("linkViewer.openInBrowser")}
        </button>
        <button type="button" className="link-viewer__button" aria-label={t("account.close")} title={t("account.close")} onClick={() => store.getState().close()}>
          <CloseIcon size={14} />
        </button>
      </div>
      <div className="link-viewer__progress" aria-hidden="true">
        <div className="link-viewer__progress-bar" style={{ width: `${progress}%` }} />
      </div>
      <div ref={body} className="link-viewer__body" />
    </aside>
  );
}
