import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

// Which of the credit dialogs is open. Other screens open them through the actions
// exported at the end: the account menu's "Upgrade plan" calls `openPricingModal`.

export type RechargeTab = "cash" | "crypto" | "bonus";

export interface CreditDialogsState {
  overviewOpen: boolean;
  rechargeOpen: boolean;
  // Bumped at each opening, so the dialog starts on the requested tab every time.
  rechargeOpening: number;
  rechargeTab: RechargeTab;
  historyOpen: boolean;
  pricingOpen: boolean;
  // How the overview's "View" reaches the agent wallet; the wallet screen registers it.
  walletOpener: (() => void) | null;
  openOverview(): void;
  closeOverview(): void;
  openRecharge(tab?: RechargeTab): void;
  closeRecharge(): void;
  openHistory(): void;
  closeHistory(): void;
  openPricing(): void;
  closePricing(): void;
  setWalletOpener(open: (() => void) | null): void;
}

export type CreditDialogsStore = StoreApi<CreditDialogsState>;

export function createCreditDialogs(): CreditDialogsStore {
  return createStore<CreditDialogsState>()((set) => ({
    overviewOpen: false,
    rechargeOpen: false,
    rechargeOpening: 0,
    rechargeTab: "cash",
    historyOpen: false,
    pricingOpen: false,
    walletOpener: null,
    openOverview: () => set({ overviewOpen: true }),
    closeOverview: () => set({ overviewOpen: false }),
    openRecharge: (tab = "cash") =>
      set((s) => ({ rechargeOpen: true, rechargeTab: tab, rechargeOpening: s.rechargeOpening + 1 })),
    closeRecharge: () => set({ rechargeOpen: false }),
    openHistory: () => set({ historyOpen: true }),
    closeHistory: () => set({ historyOpen: false }),
    openPricing: () => set({ pricingOpen: true }),
    closePricing: () => set({ pricingOpen: false }),
    setWalletOpener: (open) => set({ walletOpener: open }),
  }));
}

export const creditDialogs = createCreditDialogs();

export function useCreditDialogs<T>(select: (state: CreditDialogsState) => T, store: CreditDialogsStore = creditDialogs): T {
  return useStore(store, select);
}

export const openPricingModal = (): void => creditDialogs.getState().openPricing();
export const openRechargeModal = (tab?: RechargeTab): void => creditDialogs.getState().openRecharge(tab);
