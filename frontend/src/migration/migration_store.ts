import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

export interface MigrationDialogState {
  isOpen: boolean;
  open(): void;
  close(): void;
}

export type MigrationDialogStore = StoreApi<MigrationDialogState>;

export function createMigrationDialogStore(): MigrationDialogStore {
  return createStore<MigrationDialogState>()((set) => ({
    isOpen: false,
    open: () => set({ isOpen: true }),
    close: () => set({ isOpen: false }),
  }));
}

export const migrationDialogStore = createMigrationDialogStore();

export function useMigrationDialog<T>(select: (state: MigrationDialogState) => T, store = migrationDialogStore): T {
  return useStore(store, select);
}
