import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import { commands } from "../backend/commands";
import type { ReferralStatus } from "../backend/records";
import { registerAccountStoreReset } from "../session/account_stores";

export const kReferralFreshMs = 60_000;

export interface ReferralInvitee {
  inviteeId: string;
  inviteeName: string | null;
  joinedAt: string | null;
  bonusToInviter: number;
  bonusToInvitee: number;
}

export interface ReferralInvitees {
  inviterUid: string;
  invitees: ReferralInvitee[];
  inviteeCount: number;
  bonusFromInvitees?: number;
  bonusFromMyRecharge?: number;
  totalBonusEarned?: number;
}

type Slot = "status" | "invitees";

export interface ReferralState {
  status: ReferralStatus | null;
  statusFetchedAt: number | null;
  invitees: ReferralInvitees | null;
  inviteesFetchedAt: number | null;
  isFetching: Record<Slot, boolean>;
  error: Record<Slot, unknown>;
  fetchStatus(force?: boolean): Promise<void>;
  fetchInvitees(force?: boolean): Promise<void>;
  clear(): void;
}

export type ReferralStore = StoreApi<ReferralState>;

export interface ReferralDeps {
  status(): Promise<unknown>;
  invitees(): Promise<unknown>;
  now(): number;
}

type Records = Pick<ReferralState, "status" | "statusFetchedAt" | "invitees" | "inviteesFetchedAt" | "isFetching" | "error">;

const noRecords = (): Records => ({
  status: null,
  statusFetchedAt: null,
  invitees: null,
  inviteesFetchedAt: null,
  isFetching: { status: false, invitees: false },
  error: { status: null, invitees: null },
});

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// The window's copy of the user's referral records. Each record has at most one request
// out; a sign-out clears both and drops answers still on the way.
export function createReferralStore(deps: ReferralDeps): ReferralStore {
  let generation = 0;
  return createStore<ReferralState>()((set, get) => {
    const fetchSlot = async (slot: Slot, force: boolean, call: () => Promise<unknown>) => {
      const state = get();
      const held = slot === "status" ? state.status : state.invitees;
      const at = slot === "status" ? state.statusFetchedAt : state.inviteesFetchedAt;
      if (!force && held !== null && at !== null && deps.now() - at < kReferralFreshMs) return;
      const mine = generation;
      set((s) => ({ isFetching: { ...s.isFetching, [slot]: true } }));
      try {
        const reply = await call();
        if (!isRecord(reply)) throw new Error(`the referral ${slot} reply is not a record`);
        if (mine !== generation) return;
        set((s) =>
          slot === "status"
            ? { status: reply as unknown as ReferralStatus, statusFetchedAt: deps.now(), error: { ...s.error, status: null } }
            : { invitees: reply as unknown as ReferralInvitees, inviteesFetchedAt: deps.now(), error: { ...s.error, invitees: null } },
        );
      } catch (error) {
        if (mine === generation) set((s) => ({ error: { ...s.error, [slot]: error } }));
      } finally {
        if (mine === generation) set((s) => ({ isFetching: { ...s.isFetching, [slot]: false } }));
      }
    };

    return {
      ...noRecords(),

      async fetchStatus(force = false) {
        if (get().isFetching.status) return;
        await fetchSlot("status", force, deps.status);
      },

      async fetchInvitees(force = false) {
        const { isFetching, status } = get();
        if (isFetching.invitees || !status?.myReferralCode) return;
        await fetchSlot("invitees", force, deps.invitees);
      },

      clear() {
        generation += 1;
        set(noRecords());
      },
    };
  });
}

export const referralStore = createReferralStore({
  status: () => commands.referralStatus(),
  invitees: () => commands.referralInvitees(),
  now: () => Date.now(),
});
registerAccountStoreReset(() => referralStore.getState().clear());

export function useReferral<T>(select: (state: ReferralState) => T, store: ReferralStore = referralStore): T {
  return useStore(store, select);
}
