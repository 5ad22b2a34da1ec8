import { act, fireEvent, getByText, render } from "@testing-library/react";

import { I18nProvider } from "../i18n";
import { FakeBridge } from "../test/fake_bridge";
import { createChildWebViews, type ChildWebViews } from "./child_webview";
import { createLinkViewerStore } from "./link_viewer_store";
import { kSidePanelClass, LinkViewerPanel } from "./LinkViewerPanel";
import { kSlideInWaitMs } from "./useChildWebView";

function setup(create: ChildWebViews["create"] = () => Promise.resolve()) {
  const calls: string[] = [];
  const locationHandlers = new Set<(label: string, url: string) => void>();
  const locate = (url: string, label = "link-viewer-webview") => act(() => locationHandlers.forEach((handler) => handler(label, url)));
  const webviews: ChildWebViews = {
    onLocation: (handler) => {
      locationHandlers.add(handler);
      return () => locationHandlers.delete(handler);
    },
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
  const openUrl = vi.fn((_url: string) => Promise.resolve());
  const view = render(
    <I18nProvider>
      <LinkViewerPanel store={store} webviews={webviews} openUrl={openUrl} />
    </I18nProvider>,
  );
  const panel = view.container.querySelector("aside")!;
  vi.spyOn(panel, "getBoundingClientRect").mockReturnValue({ left: 400, width: 620, top: 0, height: 768 } as DOMRect);
  const slideIn = () => act(async () => void (await vi.advanceTimersByTimeAsync(kSlideInWaitMs + 20)));
  return { store, webviews, calls, panel, slideIn, locate, openUrl };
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

  // What the view shows once a redirect or a script took it elsewhere, as the native side
  // tells it.
  it.each([
    ["a redirect to another host", "https://evil.test/session-expired", "evil.test"],
    ["a look-alike host", "https://xn--kestrelonhb-2hb.com/login", "xn--kestrelonhb-2hb.com"],
    ["another port", "http://127.0.0.1:8080/", "127.0.0.1:8080"],
    ["a data page naming a host in its text", "data:text/html,https://a.test/", "data:"],
    ["a blob page", "blob:https://evil.test/0f8fad5b", "evil.test"],
    ["a blank page", "about:blank", "about:"],
  ])("names the origin on screen after %s", async (_name, location, title) => {
    const { store, panel, slideIn, locate, openUrl } = setup();
    const view = panel.ownerDocument;
    act(() => store.getState().open("https://a.test/x"));
    locate("https://stale.test/"); // the view is not made yet: a closed view's last word
    expect(view.querySelector(".link-viewer__title")?.textContent).toBe("a.test");
    await slideIn();
    locate("https://other.test/", "another-view");
    locate(location);
    expect(view.querySelector(".link-viewer__title")?.textContent).toBe(title);
    expect(view.querySelector(".link-viewer__title")?.getAttribute("title")).toBe(location);
    fireEvent.click(getByText(panel, "Open in browser"));
    expect(openUrl).toHaveBeenCalledWith(/^https?:/.test(location) ? location : "https://a.test/x");
    // A new link starts from its own address until its page is told.
    act(() => store.getState().open("https://b.test/"));
    expect(view.querySelector(".link-viewer__title")?.textContent).toBe("b.test");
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

// Stands in for the page's ResizeObserver: the test says when the observed body changed.
class FakeResizeObserver {
  static live = new Set<FakeResizeObserver>();
  readonly observed: Element[] = [];
  constructor(readonly callback: ResizeObserverCallback) {
    FakeResizeObserver.live.add(this);
  }
  observe(target: Element) {
    this.observed.push(target);
  }
  unobserve() {}
  disconnect() {
    FakeResizeObserver.live.delete(this);
  }
  static changed() {
    for (const observer of [...FakeResizeObserver.live]) observer.callback([], observer as unknown as ResizeObserver);
  }
}

describe("link viewer panel over the page bridge", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    FakeResizeObserver.live.clear();
    vi.stubGlobal("ResizeObserver", FakeResizeObserver);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  function mount(create: () => Promise<unknown> = () => Promise.resolve(null)) {
    const ok = () => Promise.resolve(null);
    const bridge = new FakeBridge({
      "plugin:webview|create": create,
      "plugin:webview|set_position": ok,
      "plugin:webview|set_size": ok,
      "plugin:webview|close": ok,
    });
    const store = createLinkViewerStore(() => window.localStorage);
    const view = render(
      <I18nProvider>
        <LinkViewerPanel store={store} webviews={createChildWebViews(() => bridge)} openUrl={() => Promise.resolve()} />
      </I18nProvider>,
    );
    const panel = view.container.querySelector("aside")!;
    const bounds = vi.spyOn(panel, "getBoundingClientRect").mockReturnValue({ left: 400, width: 620, top: 0, height: 768 } as DOMRect);
    const names = () => bridge.calls.map((c) => c.name.replace("plugin:webview|", ""));
    return { bridge, store, view, panel, bounds, names };
  }

  const slideIn = () => act(async () => void (await vi.advanceTimersByTimeAsync(kSlideInWaitMs + 20)));

  it("re-fits the view to the panel body as it changes", async () => {
    const { bridge, store, panel, bounds } = mount();
    act(() => store.getState().open("https://a.test/"));
    await slideIn();
    const body = panel.querySelector(".link-viewer__body");
    expect([...FakeResizeObserver.live].map((o) => o.observed)).toEqual([[body]]);

    bounds.mockReturnValue({ left: 500, width: 520, top: 0, height: 768 } as DOMRect);
    bridge.calls.length = 0;
    await act(async () => FakeResizeObserver.changed());
    expect(bridge.calls).toEqual([
      { name: "plugin:webview|set_position", args: { label: "link-viewer-webview", x: 506, y: 0 } },
      { name: "plugin:webview|set_size", args: { label: "link-viewer-webview", width: 514, height: window.innerHeight } },
    ]);
  });

  it("closes the view and stops following the panel when the page goes", async () => {
    const { bridge, store, view, names } = mount();
    act(() => store.getState().open("https://a.test/"));
    await slideIn();
    const observers = [...FakeResizeObserver.live];
    view.unmount();
    expect(names().at(-1)).toBe("close");
    expect(FakeResizeObserver.live.size).toBe(0);

    const before = bridge.calls.length;
    for (const observer of observers) observer.callback([], observer as unknown as ResizeObserver);
    window.dispatchEvent(new Event("resize"));
    expect(bridge.calls.length).toBe(before);
  });

  it("closes a view whose creation was still under way when the panel closed", async () => {
    let finish: (value: unknown) => void = () => {};
    const pending = new Promise((resolve) => (finish = resolve));
    const { store, names } = mount(() => pending);
    act(() => store.getState().open("https://a.test/"));
    await slideIn();
    act(() => store.getState().close());
    await act(async () => finish(null));
    expect(names()).toEqual(["create", "close"]);
    expect(FakeResizeObserver.live.size).toBe(0);
  });
});
