import { createLinkOpener, kRepeatGuardMs, openInViewerOrBrowser, type LinkOpenerDeps } from "./link_opener";
import { createLinkViewerStore } from "./link_viewer_store";
import { handleLinkClick, kLinkScopeAttribute } from "./link_clicks";

function opener(extra: Partial<LinkOpenerDeps> = {}) {
  let now = 10_000;
  const deps = {
    previewToken: vi.fn((id: string) => Promise.resolve(`https://preview.test/preview/${id}/?token=t`)),
    openInViewer: vi.fn(),
    openUrl: vi.fn(() => Promise.resolve()),
    scrollTo: vi.fn(),
    now: () => now,
    warn: vi.fn(),
    ...extra,
  };
  return { deps, links: createLinkOpener(deps, "https://preview.test"), advance: (ms: number) => (now += ms) };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("link opener", () => {
  it("opens a web link once when the click comes twice within the guard", () => {
    const { deps, links, advance } = opener();
    expect(links.open("https://example.com")).toBe(true);
    advance(kRepeatGuardMs - 1);
    links.open("https://example.com");
    advance(1);
    links.open("https://example.com");
    expect(deps.openInViewer).toHaveBeenCalledTimes(2);
  });

  it("opens a preview with its token, and the bare page when the token is refused", async () => {
    const ok = opener();
    ok.links.open("/preview/abc123/index.html");
    await flush();
    expect(ok.deps.previewToken).toHaveBeenCalledWith("abc123");
    expect(ok.deps.openInViewer).toHaveBeenCalledWith("https://preview.test/preview/abc123/?token=t");

    const refused = opener({ previewToken: vi.fn(() => Promise.reject(new Error("container not ready"))) });
    refused.links.open("/preview/abc123/index.html");
    await flush();
    expect(refused.deps.openInViewer).toHaveBeenCalledWith("https://preview.test/preview/abc123/index.html");
    expect(refused.deps.warn).toHaveBeenCalled();
  });

  it("does not open a token answer that is not a web address", async () => {
    const { deps, links } = opener({ previewToken: () => Promise.resolve("javascript:alert(1)") });
    links.open("/preview/p/");
    await flush();
    expect(deps.openInViewer).toHaveBeenCalledWith("https://preview.test/preview/p/");
  });

  it("hands mail links to the system and logs a refusal", async () => {
    const { deps, links } = opener({ openUrl: vi.fn(() => Promise.reject(new Error("scope"))) });
    expect(links.open("mailto:a@b.c")).toBe(true);
    await flush();
    expect(deps.openUrl).toHaveBeenCalledWith("mailto:a@b.c");
    expect(deps.warn).toHaveBeenCalledWith("[md-link] openUrl failed", expect.any(Error));
    expect(links.open("docs/x.md")).toBe(true);
    expect(links.open("#user-content-fn-1")).toBe(true);
    expect(deps.openUrl).toHaveBeenCalledTimes(1);
    expect(deps.scrollTo).toHaveBeenCalledWith("user-content-fn-1");
  });
});

describe("openInViewerOrBrowser", () => {
  it("uses the viewer where a panel is hosted and the browser elsewhere", () => {
    const store = createLinkViewerStore(() => window.localStorage);
    const openUrl = vi.fn(() => Promise.resolve());
    openInViewerOrBrowser("https://a.test", store, openUrl);
    expect([store.getState().isOpen, openUrl.mock.calls.length]).toEqual([false, 1]);
    store.getState().setHosted(true);
    openInViewerOrBrowser("https://b.test", store, openUrl);
    expect([store.getState().url, openUrl.mock.calls.length]).toEqual(["https://b.test", 1]);
  });
});

describe("link clicks", () => {
  function click(html: string) {
    document.body.innerHTML = html;
    const { deps, links } = opener();
    const listener = (event: MouseEvent) => handleLinkClick(event, links);
    document.addEventListener("click", listener, true);
    const event = new MouseEvent("click", { bubbles: true, cancelable: true });
    document.querySelector("span, a")!.dispatchEvent(event);
    document.removeEventListener("click", listener, true);
    return { deps, prevented: event.defaultPrevented };
  }

  it("routes a link inside a reply by its written target and stops the page navigating", () => {
    const { deps, prevented } = click(`<div ${kLinkScopeAttribute}><a href="https://example.com"><span>go</span></a></div>`);
    expect(prevented).toBe(true);
    expect(deps.openInViewer).toHaveBeenCalledWith("https://example.com");
  });

  it("leaves links outside any reply alone", () => {
    const { deps, prevented } = click(`<div><a href="https://example.com">go</a></div>`);
    expect(prevented).toBe(false);
    expect(deps.openInViewer).not.toHaveBeenCalled();
  });
});
