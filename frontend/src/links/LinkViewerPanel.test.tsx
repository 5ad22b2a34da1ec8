import { act, fireEvent, render } from "@testing-library/react";

import { I18nProvider } from "../i18n";
import type { ChildWebViews } from "./child_webview";
import { createLinkViewerStore } from "./link_viewer_store";
import { kSidePanelClass, LinkViewerPanel } from "./LinkViewerPanel";
import { kSlideInWaitMs } from "./useChildWebView";

function setup(create: ChildWebViews["create"] = () => Promise.resolve()) {
  const calls: string[] = [];
  const webviews: ChildWebViews = {
    create: vi.fn((label, area, url) => {
      calls.push(`create ${url}`);
      return create(label, area, url);
    }),
    setPosition: vi.fn(() => Promise.resolve()),
    setSize: vi.fn(() => Promise.resolve()),
    close: vi.fn(() => {
      calls.push("close");
      return Promise.resolve();
    }),
  };
  const store = createLinkViewerStore(() => window.localStorage);
  const view = render(
    <I18nProvider>
      <LinkViewerPanel store={store} webviews={webviews} openUrl={() => Promise.resolve()} />
    </I18nProvider>,
  );
  const panel = view.container.querySelector("aside")!;
  vi.spyOn(panel, "getBoundingClientRect").mockReturnValue({ left: 400, width: 620, top: 0, height: 768 } as DOMRect);
  const slideIn = () => act(async () => void (await vi.advanceTimersByTimeAsync(kSlideInWaitMs + 20)));
  return { store, webviews, calls, panel, slideIn };
}

describe("link viewer panel", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
  });
  afterEach(() => vi.useRealTimers());

  it("makes the child view only after the slide-in, beside the separator and below the header", async () => {
    const { store, webviews, slideIn } = setup();
    act(() => store.getState().open("https://a.test/x"));
    expect(document.documentElement).toHaveClass(kSidePanelClass);
    await act(async () => void (await vi.advanceTimersByTimeAsync(kSlideInWaitMs - 50)));
    expect(webviews.create).not.toHaveBeenCalled();
    await slideIn();
    expect(webviews.create).toHaveBeenCalledWith("link-viewer-webview", { x: 406, y: 0, width: 614, height: window.innerHeight }, "https://a.test/x");
    expect(webviews.setSize).toHaveBeenCalledWith("link-viewer-webview", 614, window.innerHeight);
  });

  it("replaces the view for a new URL and on Refresh, and closes it with the panel", async () => {
    const { store, calls, panel, slideIn } = setup();
    act(() => store.getState().open("https://a.test"));
    await slideIn();
    act(() => store.getState().open("https://b.test"));
    await slideIn();
    fireEvent.click(panel.querySelector("button")!); // Refresh
    await slideIn();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(store.getState().isOpen).toBe(false);
    expect(document.documentElement).not.toHaveClass(kSidePanelClass);
    expect(calls).toEqual(["create https://a.test", "close", "create https://b.test", "close", "create https://b.test", "close"]);
  });

  it("finishes the progress bar when the view cannot be made", async () => {
    const { store, panel, slideIn } = setup(() => Promise.reject(new Error("no such operation")));
    act(() => store.getState().open("https://a.test"));
    const bar = panel.querySelector<HTMLElement>(".link-viewer__progress-bar")!;
    expect(bar.style.width).toBe("1%");
    await slideIn();
    expect(bar.style.width).toBe("100%");
    await act(async () => void (await vi.advanceTimersByTimeAsync(400)));
    expect(bar.style.width).toBe("0%");
  });
});
