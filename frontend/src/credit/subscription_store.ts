import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import { commands } from "../backend/commands";
import { registerAccountStoreReset } from "../session/account_stores";

// The user's subscriptions as `subscription_get` answers them, cached for 30 s and
// shared by every screen; only the answer to the latest request is applied.

export const kSubscriptionFreshMs = 30_000;

export type SubscriptionRecord = Record<string, unknown>;

export type UiStatus = "none" | "active" | "canceling" | "canceled" | "past_due" | "trialing" | "incomplete" | "unpaid";

export interface SubscriptionLine {
  plan: string | null;
  pendingPlan: string | null;
  status: string | null;
  currentPeriodEnd: string | null;
  cancelAt: string | null;
  endedAt: string | null;
  cancelAtPeriodEnd: boolean;
}

export interface SubscriptionStoreState {
  record: SubscriptionRecord | null;
  fetchedAt: number | null;
  isLoading: boolean;
  isFetching: boolean;
  error: unknown;
  load(signedIn: boolean, force?: boolean): Promise<void>;
  clear(): void;
}

export type SubscriptionStore = StoreApi<SubscriptionStoreState>;

export interface SubscriptionDeps {
  fetch(): Promise<unknown>;
  now(): number;
}

export function createSubscriptionStore(deps: SubscriptionDeps): SubscriptionStore {
  let latest = 0;
  return createStore<SubscriptionStoreState>()((set, get) => ({
    record: null,
    fetchedAt: null,
    isLoading: false,
    isFetching: false,
    error: null,

    async load(signedIn, force = false) {
      if (!signedIn) {
        latest += 1;
        set({ record: null, fetchedAt: null, isLoading: false, isFetching: false, error: null });
        return;
      }
      const { record, fetchedAt } = get();
      if (!force && record !== null && fetchedAt !== null && deps.now() - fetchedAt < kSubscriptionFreshMs) {
        set({ isLoading: false });
        return;
      }
      latest += 1;
      const request = latest;
      const startedAt = deps.now();
      set({ isFetching: true, isLoading: record === null });
      try {
        const reply = await deps.fetch();
        if (request !== latest) return;
        const next = typeof reply === "object" && reply !== null ? (reply as SubscriptionRecord) : null;
        set({ record: next, fetchedAt: startedAt, error: null });
      } catch (error) {
        if (request !== latest) return;
        set({ error });
      } finally {
        if (request === latest) set({ isLoading: false, isFetching: false });
      }
    },

    clear() {
      latest += 1;
      set({ record: null, fetchedAt: null, isLoading: false, isFetching: false, error: null });
    },
  }));
}

export const subscriptionStore = createSubscriptionStore({
  fetch: () => commands.subscriptionGet({ refresh: false }),
  now: () => Date.now(),
});
// The next account must not be shown this one's plans from the cache.
registerAccountStoreReset(() => subscriptionStore.getState().clear());

export function useSubscriptionStore<T>(select: (s: SubscriptionStoreState) => T, store: SubscriptionStore = subscriptionStore): T {
  return useStore(store, select);
}

const textOr = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);

export function lineOf(value: unknown): SubscriptionLine | null {
  if (typeof value !== "object" || value === null) return null;
  const f = value as Record<string, unknown>;
  return {
    plan: textOr(f.plan),
    pendingPlan: textOr(f.pendingPlan),
    status: textOr(f.status),
    currentPeriodEnd: textOr(f.currentPeriodEnd),
    cancelAt: textOr(f.cancelAt),
    endedAt: textOr(f.endedAt),
    cancelAtPeriodEnd: f.cancelAtPeriodEnd === true,
  };
}

export function uiStatusOf(line: SubscriptionLine | null): UiStatus {
  if (line === null) return "none";
  const { status } = line;
  if (line.endedAt !== null || status === "canceled" || status === "incomplete_expired") return "canceled";
  if (status === "past_due") return "past_due";
  if (status === "trialing") return "trialing";
  if (status === "active") return line.cancelAtPeriodEnd ? "canceling" : "active";
  if (status === "incomplete") return "incomplete";
  if (status === "unpaid") return "unpaid";
  return "none";
}

export interface SubscriptionView {
  subscribed: boolean;
  uiStatus: UiStatus;
  creditSub: SubscriptionLine | null;
  machineSub: SubscriptionLine | null;
  creditUiStatus: UiStatus;
  machineUiStatus: UiStatus;
}

export function subscriptionView(record: SubscriptionRecord | null): SubscriptionView {
  const subscribed = record?.subscribed === true;
  const creditSub = lineOf(record?.creditSub);
  const machineSub = lineOf(record?.machineSub);
  return {
    subscribed,
    uiStatus: subscribed ? uiStatusOf(lineOf(record)) : "none",
    creditSub,
    machineSub,
    creditUiStatus: uiStatusOf(creditSub),
    machineUiStatus: uiStatusOf(machineSub),
  };
}
