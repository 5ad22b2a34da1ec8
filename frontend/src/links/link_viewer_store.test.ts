import { createLinkViewerStore, kLinkViewerWidthKey } from "./link_viewer_store";

function storageWith(text: string | null): Storage {
  const data = new Map<string, string>();
  if (text !== null) data.set(kLinkViewerWidthKey, text);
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

describe("link viewer state", () => {
  it.each([
    ['{"state":{"panelWidth":2000},"version":1}', 900],
    ['{"state":{"panelWidth":100},"version":1}', 420],
    ['{"state":{"panelWidth":512.6},"version":1}', 513],
    ['{"state":{"panelWidth":"wide"},"version":1}', 620],
    ["not json", 620],
    [null, 620],
  ])("loads a stored width of %s as %d", (stored, width) => {
    expect(createLinkViewerStore(() => storageWith(stored)).getState().panelWidth).toBe(width);
  });

  it("keeps only the width, keeps the URL after closing, and clamps writes", () => {
    const storage = storageWith(null);
    const store = createLinkViewerStore(() => storage);
    store.getState().open("https://a.test");
    store.getState().setWidth(5000);
    store.getState().close();
    expect(store.getState()).toMatchObject({ isOpen: false, url: "https://a.test", panelWidth: 900 });
    expect(JSON.parse(storage.getItem(kLinkViewerWidthKey)!)).toEqual({ state: { panelWidth: 900 }, version: 1 });
  });
});
