import type { SearchResponse } from "../backend/records";
import { createDockWidthStore, kDockWidthKey } from "../shell/dock_width_store";
import { createSearchStore, kSearchDebounceMs } from "./search_store";
import { createSidebarWidthStore, kSidebarWidthKey, sidebarDragWidth } from "./sidebar_width_store";

function memoryStorage(initial: Record<string, string> = {}): Storage {
  const data = new Map(Object.entries(initial));
  return {
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
    clear: () => data.clear(),
    key: () => null,
    get length() {
      return data.size;
    },
  };
}

describe("sidebar width", () => {
  it.each<[string, number, boolean]>([
    ['{"state":{"width":1000,"collapsed":true},"version":2}', 480, true],
    ['{"state":{"width":150,"collapsed":"yes"},"version":2}', 200, false],
    ['{"state":{"width":300.4,"collapsed":true},"version":1}', 300, false],
    ['{"state":{"width":"x"},"version":1}', 280, false],
    ["{broken", 280, false],
  ])("loads %s", (stored, width, collapsed) => {
    const store = createSidebarWidthStore(() => memoryStorage({ [kSidebarWidthKey]: stored }));
    expect([store.getState().width, store.getState().collapsed]).toEqual([width, collapsed]);
  });

  it.each([
    [1000, 1600, 0, 480],
    [1000, 1000, 0, 480],
    [1000, 1000, 420, 200],
    [450, 1200, 420, 380],
    [-50, 1600, 0, 200],
  ])("a drag to x=%d in a %d-wide window with a %d-wide viewer gives %d", (x, win, viewer, width) => {
    expect(sidebarDragWidth(x, win, viewer)).toBe(width);
  });
});

describe("dock width", () => {
  it.each<[string, number]>([
    ['{"state":{"width":380},"version":3}', 360],
    ['{"state":{"width":380},"version":4}', 380],
    ['{"state":{"width":460},"version":2}', 360],
    ['{"state":{"width":460},"version":3}', 460],
    ['{"state":{"width":575},"version":1}', 360],
    ['{"state":{"width":575},"version":2}', 575],
    ['{"state":{"width":2000},"version":1}', 900],
    ['{"state":{"width":"wide"},"version":4}', 360],
    ["{broken", 360],
  ])("loads %s as %d", (stored, width) => {
    const store = createDockWidthStore(() => memoryStorage({ [kDockWidthKey]: stored }));
    expect(store.getState().width).toBe(width);
  });

  it("stores the width alone under version 4", () => {
    const storage = memoryStorage();
    const store = createDockWidthStore(() => storage);
    store.getState().setTab("browser");
    store.getState().setWidth(512.6);
    expect(JSON.parse(storage.getItem(kDockWidthKey)!)).toEqual({ state: { width: 513 }, version: 4 });
  });
});

describe("search", () => {
  function setup() {
    const timers: { run: () => void; live: boolean }[] = [];
    const answers: { q: string; offset: number; resolve: (r: SearchResponse) => void; reject: (e: unknown) => void }[] = [];
    const store = createSearchStore({
      search: (q, _limit, offset) => new Promise((resolve, reject) => answers.push({ q, offset, resolve, reject })),
      setTimer: (run, ms) => {
        expect(ms).toBe(kSearchDebounceMs);
        const timer = { run, live: true };
        timers.push(timer);
        return () => void (timer.live = false);
      },
    });
    const fire = () => timers.filter((t) => t.live).forEach((t) => ((t.live = false), t.run()));
    const settle = () => new Promise((r) => setTimeout(r, 0));
    return { store, answers, fire, settle };
  }
  const result = (id: string) => ({ thread_id: id, title: id, updated_at: 0, created_at: 0, is_pinned: false, snippet: null, match_count: 1, matches: [] });

  it("sends nothing for a query cleared within the debounce", () => {
    const { store, answers, fire } = setup();
    store.getState().type("hel");
    expect(store.getState()).toMatchObject({ loading: true, waiting: true });
    store.getState().type("  ");
    fire();
    expect(answers).toEqual([]);
    expect(store.getState()).toMatchObject({ loading: false, waiting: false, searched: false });
  });

  it("never shows the answer of a query typed before the last one", async () => {
    const { store, answers, fire, settle } = setup();
    store.getState().type("first");
    fire();
    store.getState().type("second ");
    fire();
    expect(answers.map((a) => a.q)).toEqual(["first", "second"]);
    answers[1]!.resolve({ results: [result("new")], has_more: false });
    answers[0]!.resolve({ results: [result("old")], has_more: true });
    await settle();
    expect(store.getState().results.map((r) => r.thread_id)).toEqual(["new"]);
    expect(store.getState()).toMatchObject({ hasMore: false, loading: false, searched: true });
  });

  it("appends later pages, keeps results when one fails, and clears them when a first page fails", async () => {
    const { store, answers, fire, settle } = setup();
    store.getState().type("q");
    fire();
    answers[0]!.resolve({ results: [result("a"), result("b")], has_more: true });
    await settle();
    store.getState().toggleExpanded("a");
    store.getState().loadMore();
    store.getState().loadMore(); // ignored while a page loads
    expect(answers.map((a) => a.offset)).toEqual([0, 2]);
    answers[1]!.resolve({ results: [result("c")], has_more: true });
    await settle();
    expect(store.getState().results.map((r) => r.thread_id)).toEqual(["a", "b", "c"]);
    expect(store.getState().expanded.has("a")).toBe(true);

    store.getState().loadMore();
    answers[2]!.reject(new Error("down"));
    await settle();
    expect(store.getState()).toMatchObject({ loading: false, hasMore: true });
    expect(store.getState().results).toHaveLength(3);

    store.getState().type("other");
    fire();
    answers[3]!.reject(new Error("down"));
    await settle();
    expect(store.getState()).toMatchObject({ results: [], hasMore: false, loading: false, searched: true });
  });
});
