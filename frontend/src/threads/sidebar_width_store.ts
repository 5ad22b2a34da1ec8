import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import { persisted } from "../store/persisted";

export const kSidebarWidthKey = "kestrelon:sidebar-width";
export const kSidebarDefaultWidth = 280;
export const kSidebarMinWidth = 200;
export const kSidebarMaxWidth = 480;

export interface SidebarWidthState {
  width: number;
  collapsed: boolean;
  setWidth(width: number): void;
  toggleCollapsed(): void;
}

export function clampSidebarWidth(width: unknown): number {
  if (typeof width !== "number" || !Number.isFinite(width)) return kSidebarDefaultWidth;
  return Math.min(kSidebarMaxWidth, Math.max(kSidebarMinWidth, Math.round(width)));
}

const member = (stored: unknown, name: string): unknown =>
  typeof stored === "object" && stored !== null ? (stored as Record<string, unknown>)[name] : undefined;

export function createSidebarWidthStore(storage: () => Storage = () => window.localStorage): StoreApi<SidebarWidthState> {
  return createStore<SidebarWidthState>()(
    persisted(
      (set) => ({
        width: kSidebarDefaultWidth,
        collapsed: false,
        setWidth: (width) => set({ width: clampSidebarWidth(width) }),
        toggleCollapsed: () => set((s) => ({ collapsed: !s.collapsed })),
      }),
      {
        key: kSidebarWidthKey,
        version: 2,
        storage,
        pick: (s) => ({ width: s.width, collapsed: s.collapsed }),
        // Before version 2 the collapsed state was not kept.
        migrate: (stored, version) => ({ width: member(stored, "width"), collapsed: version < 2 ? false : member(stored, "collapsed") }),
        restore: (stored) => ({ width: clampSidebarWidth(member(stored, "width")), collapsed: member(stored, "collapsed") === true }),
      },
    ),
  );
}

export const sidebarWidthStore = createSidebarWidthStore();

export function useSidebarWidth<T>(select: (s: SidebarWidthState) => T, store = sidebarWidthStore): T {
  return useStore(store, select);
}

// The widest the sidebar may be dragged: room stays for the conversation and for an
// open link viewer.
export function sidebarDragWidth(pointerX: number, windowWidth: number, linkViewerWidth: number): number {
  const limit = Math.min(kSidebarMaxWidth, windowWidth - 400 - linkViewerWidth);
  return Math.max(kSidebarMinWidth, Math.min(limit, Math.round(pointerX)));
}
