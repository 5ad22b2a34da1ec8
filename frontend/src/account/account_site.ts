import { kServiceSiteOrigin } from "../chat/actions/share_link";
import { pagePlatform } from "../shell/page_platform";

// The service's web site: the account page, the referral link.
export const kAccountPageUrl = `${kServiceSiteOrigin}/account`;

const kLoopbackHosts = new Set(["127.0.0.1", "localhost", "[::1]"]);

// Only an https page of the site is handed to the browser, or a loopback http one while
// the site is the local stand-in, so a wrong setting cannot send the user to a
// plain-text copy of their account page.
export function isSiteUrl(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.protocol === "https:") return true;
  return parsed.protocol === "http:" && kLoopbackHosts.has(parsed.hostname);
}

export function openSitePage(url: string, openUrl: (url: string) => Promise<unknown> = pagePlatform.openUrl): void {
  if (!isSiteUrl(url)) {
    console.warn("[account] refused to open a non-https site address", url);
    return;
  }
  openUrl(url).catch((error: unknown) => console.warn("[account] openUrl failed", error));
}
