import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import { persisted } from "../store/persisted";

export const kLinkViewerWidthKey = "kestrelon:link-viewer-panel-width";
export const kPanelDefaultWidth = 620;
export const kPanelMinWidth = 420;
export const kPanelMaxWidth = 900;

export interface LinkViewerState {
  isOpen: boolean;
  // Kept after closing; a closed panel shows nothing.
  url: string | null;
  panelWidth: number;
  // A panel is on screen to show what is opened (the main window has one; the floating
  // chat window has none).
  hosted: boolean;
  setHosted(hosted: boolean): void;
  open(url: string): void;
  close(): void;
  setWidth(width: number): void;
}

export function clampPanelWidth(width: unknown): number {
  if (typeof width !== "number" || !Number.isFinite(width)) return kPanelDefaultWidth;
  return Math.min(kPanelMaxWidth, Math.max(kPanelMinWidth, Math.round(width)));
}

export function createLinkViewerStore(storage: () => Storage = () => window.localStorage): StoreApi<LinkViewerState> {
  return createStore<LinkViewerState>()(
    persisted(
      (set) => ({
        isOpen: false,
        url: null,
        panelWidth: kPanelDefaultWidth,
        hosted: false,
        setHosted: (hosted) => set({ hosted }),
        open: (url) => set({ url, isOpen: true }),
        close: () => set({ isOpen: false }),
        setWidth: (width) => set({ panelWidth: clampPanelWidth(width) }),
      }),
      {
        key: kLinkViewerWidthKey,
        version: 1,
        storage,
        pick: (state) => ({ panelWidth: state.panelWidth }),
        restore: (stored) => ({ panelWidth: clampPanelWidth((stored as { panelWidth?: unknown } | null)?.panelWidth) }),
      },
    ),
  );
}

export const linkViewerStore = createLinkViewerStore();

export function useLinkViewer<T>(select: (state: LinkViewerState) => T, store = linkViewerStore): T {
  return useStore(store, select);
}
