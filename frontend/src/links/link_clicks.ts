import { useEffect } from "react";

import { linkOpener, type LinkOpener } from "./link_opener";

// Links inside an element carrying this attribute (every MarkdownView, and the
// conversation's message list) are routed by the app; the page itself never navigates
// to them. Links elsewhere are left alone.
export const kLinkScopeAttribute = "data-link-scope";

export function handleLinkClick(event: MouseEvent, opener: LinkOpener): void {
  const start = event.target;
  if (!(start instanceof Element)) return;
  const anchor = start.closest("a");
  if (!anchor || !anchor.closest(`[${kLinkScopeAttribute}]`)) return;
  // The written target, not the resolved href: "/preview/…" must stay relative.
  const target = anchor.getAttribute("href") ?? "";
  if (opener.open(target)) event.preventDefault();
}

let users = 0;
let installed: ((event: MouseEvent) => void) | null = null;

// One capture-phase listener on the document while any user is mounted.
export function useLinkClicks(opener: LinkOpener = linkOpener): void {
  useEffect(() => {
    users += 1;
    if (!installed) {
      installed = (event) => handleLinkClick(event, opener);
      document.addEventListener("click", installed, true);
    }
    return () => {
      users -= 1;
      if (users === 0 && installed) {
        document.removeEventListener("click", installed, true);
        installed = null;
      }
    };
  }, [opener]);
}
