import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import { persisted } from "../store/persisted";
import { kDockMaxWidth, kDockMinWidth } from "./layout_state";

export type DockTab = "files" | "browser";

export interface DockWidthState {
  width: number;
  // Which panel the dock shows; not kept across pages.
  tab: DockTab;
  setWidth(width: number): void;
  setTab(tab: DockTab): void;
}

export const kDockWidthKey = "kestrelon:dock-width";

export function clampDockWidth(width: unknown): number {
  if (typeof width !== "number" || !Number.isFinite(width)) return kDockMinWidth;
  return Math.min(kDockMaxWidth, Math.max(kDockMinWidth, Math.round(width)));
}

export function createDockWidthStore(storage: () => Storage = () => window.localStorage): StoreApi<DockWidthState> {
  return createStore<DockWidthState>()(
    persisted(
      (set) => ({
        width: kDockMinWidth,
        tab: "files",
        setWidth: (width) => set({ width: clampDockWidth(width) }),
        setTab: (tab) => set({ tab }),
      }),
      {
        key: kDockWidthKey,
        version: 1,
        storage,
        pick: (state) => ({ width: state.width }),
        restore: (stored) => ({ width: clampDockWidth((stored as { width?: unknown } | null)?.width) }),
      },
    ),
  );
}

export const dockWidthStore = createDockWidthStore();

export function useDockWidth<T>(select: (state: DockWidthState) => T, store = dockWidthStore): T {
  return useStore(store, select);
}
