import type { ViewArea } from "./child_webview";
import { kPanelMaxWidth, kPanelMinWidth } from "./link_viewer_store";

// The separator on the panel's left edge stays usable above the child web view.
export const kSeparatorWidth = 6;

export function childArea(panelLeft: number, panelWidth: number, top: number, windowHeight: number): ViewArea {
  return {
    x: Math.round(panelLeft + kSeparatorWidth),
    y: Math.round(top),
    width: Math.round(panelWidth - kSeparatorWidth),
    height: Math.round(windowHeight - top),
  };
}

export function dragWidth(windowWidth: number, pointerX: number): number {
  return Math.min(kPanelMaxWidth, Math.max(kPanelMinWidth, Math.round(windowWidth - pointerX)));
}

// The header's title: the host (with its port), the raw text when it is not a URL.
export function panelTitle(url: string | null): string | null {
  if (!url) return null;
  try {
    return new URL(url).host || url;
  } catch {
    return url;
  }
}
