import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import { commands } from "../backend/commands";
import { registerAccountStoreReset } from "../session/account_stores";

// The two records the top-up bonuses come from, each reused for 5 minutes: the
// token-holder bonus of the signed-in user and whether the user has a bound inviter.

export const kBonusFreshMs = 300_000;

export interface WooBonus {
  bonusPercent: number;
  maxStakedWoo: number;
}

export interface BonusRecordsState {
  woo: { userId: string; record: WooBonus; fetchedAt: number } | null;
  wooLoading: boolean;
  referral: { hasBoundInviter: boolean; fetchedAt: number } | null;
  referralLoading: boolean;
  referralError: unknown;
  loadWoo(userId: string | null): Promise<void>;
  loadReferral(): Promise<void>;
  clear(): void;
}

export interface BonusRecordsDeps {
  wooBonus(userId: string): Promise<unknown>;
  referralStatus(): Promise<unknown>;
  now(): number;
}

const numberOr0 = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function createBonusRecords(deps: BonusRecordsDeps): StoreApi<BonusRecordsState> {
  return createStore<BonusRecordsState>()((set, get) => ({
    woo: null,
    wooLoading: false,
    referral: null,
    referralLoading: false,
    referralError: null,

    async loadWoo(userId) {
      if (userId === null || userId === "") return;
      const held = get().woo;
      if (get().wooLoading || (held && held.userId === userId && deps.now() - held.fetchedAt < kBonusFreshMs)) return;
      set({ wooLoading: true });
      try {
        const reply = (await deps.wooBonus(userId)) as Record<string, unknown> | null;
        set({
          woo: {
            userId,
            record: { bonusPercent: numberOr0(reply?.bonusPercent), maxStakedWoo: numberOr0(reply?.maxStakedWoo) },
            fetchedAt: deps.now(),
          },
        });
      } catch {
        set({ woo: null });
      } finally {
        set({ wooLoading: false });
      }
    },

    async loadReferral() {
      const held = get().referral;
      if (get().referralLoading || (held && deps.now() - held.fetchedAt < kBonusFreshMs)) return;
      set({ referralLoading: true });
      try {
        const reply = (await deps.referralStatus()) as Record<string, unknown> | null;
        set({ referral: { hasBoundInviter: reply?.hasBoundInviter === true, fetchedAt: deps.now() }, referralError: null });
      } catch (error) {
        set({ referralError: error });
      } finally {
        set({ referralLoading: false });
      }
    },

    clear() {
      set({ woo: null, referral: null, referralError: null });
    },
  }));
}

export const bonusRecords = createBonusRecords({
  wooBonus: (userId) => commands.creditWooBonus({ userId }),
  referralStatus: () => commands.referralStatus(),
  now: () => Date.now(),
});
registerAccountStoreReset(() => bonusRecords.getState().clear());

export function useBonusRecords<T>(select: (state: BonusRecordsState) => T, store = bonusRecords): T {
  return useStore(store, select);
}

// The token-holder tiers: the bonus for a minimum of staked WOO.
export const kWooTiers = [
  { tier: 1, label: "Tier 1-2", minStake: 1_800, bonus: 10 },
  { tier: 2, label: "Tier 3-4", minStake: 15_100, bonus: 15 },
  { tier: 3, label: "Tier 5-6", minStake: 83_000, bonus: 20 },
  { tier: 4, label: "Tier 7-8", minStake: 430_700, bonus: 25 },
  { tier: 5, label: "Tier 9-10", minStake: 2_209_700, bonus: 30 },
] as const;

// A setting of the build; without it the tier list offers no link.
export const kWooStakingPage: string = import.meta.env.VITE_KESTRELON_WOO_STAKING_URL ?? "";

export function wooTierOf(maxStakedWoo: number): number | null {
  let found: number | null = null;
  for (const tier of kWooTiers) if (tier.minStake <= maxStakedWoo) found = tier.tier;
  return found;
}
