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

// Widths earlier versions stored as their own defaults, with the version that retired
// each: a dock the user never widened opens at today's default.
const kRetiredDefaults: readonly { width: number; before: number }[] = [
  { width: 380, before: 4 },
  { width: 460, before: 3 },
  { width: 575, before: 2 },
];

function migrateDockWidth(stored: unknown, version: number): { width: unknown } {
  const width = typeof stored === "object" && stored !== null ? (stored as { width?: unknown }).width : undefined;
  const retired = kRetiredDefaults.some((old) => old.width === width && version < old.before);
  return { width: retired ? kDockMinWidth : width };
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
        version: 4,
        storage,
        pick: (state) => ({ width: state.width }),
        migrate: migrateDockWidth,
        restore: (stored) => ({ width: clampDockWidth((stored as { width?: unknown } | null)?.width) }),
      },
    ),
  );
}

export const dockWidthStore = createDockWidthStore();

export function useDockWidth<T>(select: (state: DockWidthState) => T, store = dockWidthStore): T {
  return useStore(store, select);
}
