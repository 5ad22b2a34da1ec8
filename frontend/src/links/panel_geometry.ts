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

// The header's title: a web page's host (with its port, a look-alike in its punycode
// form); a blob's, the host that made it; a page of any other scheme, its scheme alone,
// since what follows it is the page's own text ("data:,https://bank.example"); the raw
// text when it is not a URL.
export function panelTitle(url: string | null): string | null {
  if (!url) return null;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return url;
  }
  const web = (address: URL) => (address.protocol === "http:" || address.protocol === "https:") && address.host !== "";
  if (web(parsed)) return parsed.host;
  const maker = parsed.protocol === "blob:" && URL.canParse(parsed.pathname) ? new URL(parsed.pathname) : null;
  if (maker !== null && web(maker)) return maker.host;
  return parsed.protocol;
}
