import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

// Whether the "Getting Started" guide is being replayed over the application.
export interface LiftoffState {
  open: boolean;
  openLiftoff(): void;
  closeLiftoff(): void;
}

export type LiftoffStore = StoreApi<LiftoffState>;

export function createLiftoffStore(): LiftoffStore {
  return createStore<LiftoffState>()((set) => ({
    open: false,
    openLiftoff: () => set({ open: true }),
    closeLiftoff: () => set({ open: false }),
  }));
}

export const liftoffStore = createLiftoffStore();

export function useLiftoff<T>(select: (state: LiftoffState) => T, store: LiftoffStore = liftoffStore): T {
  return useStore(store, select);
}
