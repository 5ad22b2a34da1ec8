import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import { registerAccountStoreReset } from "../session/account_stores";

export interface ReferralDialogState {
  isOpen: boolean;
  open(): void;
  close(): void;
}

export type ReferralDialogStore = StoreApi<ReferralDialogState>;

export function createReferralDialogStore(): ReferralDialogStore {
  return createStore<ReferralDialogState>()((set) => ({
    isOpen: false,
    open: () => set({ isOpen: true }),
    close: () => set({ isOpen: false }),
  }));
}

export const referralDialogStore = createReferralDialogStore();
// The dialog shows the account's referral records; it does not stay open across a sign-out.
registerAccountStoreReset(() => referralDialogStore.getState().close());

export function useReferralDialog<T>(select: (state: ReferralDialogState) => T, store: ReferralDialogStore = referralDialogStore): T {
  return useStore(store, select);
}
