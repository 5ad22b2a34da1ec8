import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

// Whether the agent wallet dialog is open. The credit overview's "View" button calls
// `open`; the main window's root mounts the dialog.
export interface WalletDialogState {
  isOpen: boolean;
  open(): void;
  close(): void;
}

export type WalletDialogStore = StoreApi<WalletDialogState>;

export function createWalletDialogStore(): WalletDialogStore {
  return createStore<WalletDialogState>()((set) => ({
    isOpen: false,
    open: () => set({ isOpen: true }),
    close: () => set({ isOpen: false }),
  }));
}

export const walletDialogStore = createWalletDialogStore();

export function useWalletDialog<T>(select: (state: WalletDialogState) => T, store = walletDialogStore): T {
  return useStore(store, select);
}
