import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import { commands } from "../backend/commands";
import { registerAccountStoreReset } from "../session/account_stores";
import { dollars, kZero, maxMoney, minMoney, moneyOr, type Money } from "./money";

// The window's credit account: the balance, the pending-credit record and the
// migration-reward status, each with the time it was fetched.

export type CreditEntryName = "balance" | "pending" | "migration";
export type CreditRecord = Record<string, unknown>;

export interface CreditEntry {
  data: CreditRecord | null;
  fetchedAt: number | null;
}

export const kCreditFreshMs: Record<CreditEntryName, number> = {
  balance: 30_000,
  pending: 30_000,
  migration: 300_000,
};

export interface CreditState {
  balance: CreditEntry;
  pending: CreditEntry;
  migration: CreditEntry;
  isFetching: boolean;
  error: unknown;
  refresh(entry: CreditEntryName, force?: boolean): Promise<void>;
  refreshAll(force?: boolean): Promise<void>;
  clear(): void;
}

export type CreditStore = StoreApi<CreditState>;

export interface CreditDeps {
  fetch: Record<CreditEntryName, () => Promise<unknown>>;
  now(): number;
  warn(message: string, detail: unknown): void;
}

const kEmpty: CreditEntry = { data: null, fetchedAt: null };
const kNames: CreditEntryName[] = ["balance", "pending", "migration"];

function asRecord(value: unknown): CreditRecord | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as CreditRecord) : null;
}

// A reply that lands after a clear belongs to the account that was signed out: it is
// dropped, and a combined refresh still running for that account does not hold up the
// next account's.
export function createCreditStore(deps: CreditDeps): CreditStore {
  let combinedRuns = false;
  let generation = 0;
  // Requests of one entry can answer out of order: an answer never replaces that of a
  // request sent after it.
  const sent: Record<CreditEntryName, number> = { balance: 0, pending: 0, migration: 0 };
  const landed: Record<CreditEntryName, number> = { balance: 0, pending: 0, migration: 0 };
  return createStore<CreditState>()((set, get) => {
    const fresh = (name: CreditEntryName) => {
      const { data, fetchedAt } = get()[name];
      return data !== null && fetchedAt !== null && deps.now() - fetchedAt < kCreditFreshMs[name];
    };

    return {
      balance: kEmpty,
      pending: kEmpty,
      migration: kEmpty,
      isFetching: false,
      error: null,

      async refresh(name, force = false) {
        if (!force && fresh(name)) return;
        const mine = generation;
        const request = ++sent[name];
        const current = () => mine === generation && request > landed[name];
        try {
          const data = asRecord(await deps.fetch[name]());
          if (!current()) return;
          landed[name] = request;
          const entry = { data, fetchedAt: deps.now() };
          set(name === "balance" ? { balance: entry, error: null } : { [name]: entry });
        } catch (error) {
          if (!current()) return;
          landed[name] = request;
          if (name === "balance") deps.warn("[credit] fetchBalance failed:", error);
          set({ error });
        }
      },

      async refreshAll(force = false) {
        if (combinedRuns) return;
        combinedRuns = true;
        const mine = generation;
        set({ isFetching: true });
        const startedAt = deps.now();
        try {
          await Promise.all(
            kNames
              .filter((name) => force || !fresh(name))
              .map(async (name) => {
                try {
                  const data = asRecord(await deps.fetch[name]());
                  if (data !== null && mine === generation) set({ [name]: { data, fetchedAt: startedAt } });
                } catch {
                  // A combined refresh keeps what it had; the single refreshes report.
                }
              }),
          );
        } finally {
          if (mine === generation) {
            combinedRuns = false;
            set({ isFetching: false, error: null });
          }
        }
      },

      clear() {
        generation += 1;
        combinedRuns = false;
        set({ balance: kEmpty, pending: kEmpty, migration: kEmpty, isFetching: false, error: null });
      },
    };
  });
}

export const creditStore = createCreditStore({
  fetch: {
    balance: () => commands.creditBalance(),
    pending: () => commands.creditPending(),
    migration: () => commands.creditMigrationStatus(),
  },
  now: () => Date.now(),
  warn: (message, detail) => console.warn(message, detail),
});
// Another account signing in must never see this one's balance while its own loads.
registerAccountStoreReset(() => creditStore.getState().clear());

export function useCredit<T>(select: (state: CreditState) => T, store: CreditStore = creditStore): T {
  return useStore(store, select);
}

// The free allowance every account starts with, on top of the service's balance.
export const kFreeCredits = 5;
const kAllowance = dollars(kFreeCredits);

export interface CreditSummary {
  rawBalance: Money;
  balance: Money;
  safetyNetRemaining: Money;
  isFullSafetyNet: boolean;
  isLowBalance: boolean;
  isZeroBalance: boolean;
  totalRecharged: Money;
  totalUsed: Money;
  hasLoaded: boolean;
  hasError: boolean;
}

export function creditSummary(state: Pick<CreditState, "balance" | "error">): CreditSummary {
  const record = state.balance.data;
  const rawBalance = moneyOr(record?.creditBalance);
  const balance = maxMoney(rawBalance + kAllowance, kZero);
  return {
    rawBalance,
    balance,
    safetyNetRemaining: minMoney(balance, kAllowance),
    isFullSafetyNet: balance > kAllowance,
    isLowBalance: balance > kZero && balance < dollars(1),
    isZeroBalance: balance <= kZero,
    totalRecharged: moneyOr(record?.totalRecharged),
    totalUsed: moneyOr(record?.totalUsed),
    hasLoaded: record !== null,
    hasError: state.error !== null && state.error !== undefined && record === null,
  };
}

// The summary of the window's store; recomputed only when the balance or error changes.
export function useCreditSummary(store: CreditStore = creditStore): CreditSummary {
  const balance = useCredit((s) => s.balance, store);
  const error = useCredit((s) => s.error, store);
  return creditSummary({ balance, error });
}

export function migrationOf(state: Pick<CreditState, "migration">): {
  eligible: boolean;
  completedMigration: boolean;
  alreadyClaimed: boolean;
} | null {
  const data = state.migration.data;
  if (data === null) return null;
  return {
    eligible: data.eligible === true,
    completedMigration: data.completedMigration === true,
    alreadyClaimed: data.alreadyClaimed === true,
  };
}
