import { beforeEach, describe, expect, it } from "vitest";
import { createStore } from "zustand/vanilla";

import { persisted } from "./persisted";

interface Width {
  width: number;
  dragging: boolean;
  setWidth: (width: number) => void;
}

const kKey = "test:width";

// A store keeping one clamped number, whose version 1 stored it under another name.
function widthStore() {
  return createStore<Width>()(
    persisted(
      (set) => ({ width: 280, dragging: false, setWidth: (width) => set({ width }) }),
      {
        key: kKey,
        version: 2,
        storage: () => localStorage,
        pick: (state) => ({ width: state.width }),
        migrate: (stored, version) => (version === 1 ? { width: (stored as { px?: unknown }).px } : stored),
        restore: (stored) => {
          const width = (stored as { width?: unknown } | null)?.width;
          return typeof width === "number" && Number.isFinite(width) ? { width: Math.min(600, Math.max(200, width)) } : {};
        },
      },
    ),
  );
}

beforeEach(() => localStorage.clear());

describe("persisted", () => {
  it("stores only the picked part, with its version", () => {
    const store = widthStore();
    store.getState().setWidth(320);
    store.setState({ dragging: true });
    expect(JSON.parse(localStorage.getItem(kKey) ?? "null")).toEqual({ state: { width: 320 }, version: 2 });
  });

  it.each([
    ['{"state":{"width":350},"version":2}', 350],
    ['{"state":{"width":9000},"version":2}', 600],
    ['{"state":{"px":100},"version":1}', 200],
    ['{"state":{"width":"wide"},"version":2}', 280],
    ['{"state":null,"version":2}', 280],
    ['{"width":350}', 280],
    ["not json", 280],
  ])("reads %s back as %d", (stored, width) => {
    localStorage.setItem(kKey, stored);
    expect(widthStore().getState().width).toBe(width);
  });
});
