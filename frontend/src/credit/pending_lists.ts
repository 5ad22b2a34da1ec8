import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import { registerAccountStoreReset } from "../session/account_stores";

// The top-ups in flight, kept in local storage so a restart keeps following them: card
// checkouts by session id and token transfers by transaction hash. Elements older than
// a day are dropped at load; whatever storage does, the lists work in memory.

export const kPendingLifetimeMs = 86_400_000;
export const kCardSessionsKey = "kestrelon.credit.pendingStripeSessions";
export const kRechargesKey = "kestrelon.credit.pendingRecharges";
export const kCheckoutIntentKey = "kestrelon.credit.stripeIntent";
export const kIntentLifetimeMs = 3_600_000;

export type TopupStatus = "submitted" | "optimistic" | "credited" | "duplicate";

export interface PendingCardSession {
  sessionId: string;
  amount: string;
  createdAt: number;
  status: "submitted" | "optimistic" | "credited";
}

export interface PendingRecharge {
  txHash: string;
  amount: string;
  tokenSymbol: string;
  chain: string;
  createdAt: number;
  status: TopupStatus;
  processedAt?: string;
}

export interface PendingListState<E> {
  items: E[];
  add(element: E): void;
  remove(id: string): void;
  replace(items: E[]): void;
  clear(): void;
}

export type PendingList<E> = StoreApi<PendingListState<E>>;

export interface PendingListOptions<E> {
  key: string;
  idOf(element: E): string;
  accept(value: unknown): E | null;
  storage?: () => Storage;
  now?: () => number;
}

function readList<E extends { createdAt: number }>(options: PendingListOptions<E>, storage: () => Storage, now: number): E[] {
  let value: unknown;
  try {
    const text = storage().getItem(options.key);
    if (text === null) return [];
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  const items: E[] = [];
  for (const raw of value) {
    const element = options.accept(raw);
    if (element && element.createdAt > now - kPendingLifetimeMs) items.push(element);
  }
  return items;
}

export function createPendingList<E extends { createdAt: number }>(options: PendingListOptions<E>): PendingList<E> {
  const storage = options.storage ?? (() => window.localStorage);
  const now = options.now ?? Date.now;
  const write = (items: E[]) => {
    try {
      storage().setItem(options.key, JSON.stringify(items));
    } catch {
      // Full or unavailable storage: the list lives as long as the page.
    }
  };
  return createStore<PendingListState<E>>()((set, get) => {
    const put = (items: E[]) => {
      set({ items });
      write(items);
    };
    return {
      items: readList(options, storage, now()),
      add(element) {
        const id = options.idOf(element);
        if (get().items.some((item) => options.idOf(item) === id)) return;
        put([...get().items, element]);
      },
      remove(id) {
        put(get().items.filter((item) => options.idOf(item) !== id));
      },
      replace(items) {
        put(items);
      },
      clear() {
        put([]);
      },
    };
  });
}

type Fields = Record<string, unknown>;
const fields = (value: unknown): Fields | null =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Fields) : null;
const isText = (value: unknown): value is string => typeof value === "string";
const isTime = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

const kCardStatuses = ["submitted", "optimistic", "credited"] as const;
const kRechargeStatuses = ["submitted", "optimistic", "credited", "duplicate"] as const;

export function acceptCardSession(value: unknown): PendingCardSession | null {
  const f = fields(value);
  if (!f || !isText(f.sessionId) || f.sessionId === "" || !isText(f.amount) || !isTime(f.createdAt)) return null;
  const status = kCardStatuses.find((s) => s === f.status);
  return status ? { sessionId: f.sessionId, amount: f.amount, createdAt: f.createdAt, status } : null;
}

export function acceptRecharge(value: unknown): PendingRecharge | null {
  const f = fields(value);
  if (!f || !isText(f.txHash) || f.txHash === "" || !isText(f.amount) || !isTime(f.createdAt)) return null;
  if (!isText(f.tokenSymbol) || !isText(f.chain)) return null;
  const status = kRechargeStatuses.find((s) => s === f.status);
  if (!status) return null;
  const element: PendingRecharge = {
    txHash: f.txHash,
    amount: f.amount,
    tokenSymbol: f.tokenSymbol,
    chain: f.chain,
    createdAt: f.createdAt,
    status,
  };
  if (isText(f.processedAt)) element.processedAt = f.processedAt;
  return element;
}

export const cardSessionStore = createPendingList<PendingCardSession>({
  key: kCardSessionsKey,
  idOf: (e) => e.sessionId,
  accept: acceptCardSession,
});

export const rechargeStore = createPendingList<PendingRecharge>({
  key: kRechargesKey,
  idOf: (e) => e.txHash,
  accept: acceptRecharge,
});

registerAccountStoreReset(() => {
  cardSessionStore.getState().clear();
  rechargeStore.getState().clear();
});

export function usePendingList<E, T>(store: PendingList<E>, select: (state: PendingListState<E>) => T): T {
  return useStore(store, select);
}

// The checkout about to open in the browser: its amount and the token its return links
// carry, read back once when that checkout returns. A return that does not carry the
// token is no return of this window's checkout and leaves it pending, as does one older
// than an hour.
export interface CheckoutIntentStore {
  save(amount: string, checkout: string): void;
  // The amount when `checkout` is the pending checkout's token (the checkout is then
  // spent); null otherwise.
  take(checkout: string | null | undefined): string | null;
}

// A fresh token for a checkout's return links.
export function checkoutToken(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

export function createCheckoutIntent(
  storage: () => Storage = () => window.localStorage,
  now: () => number = Date.now,
): CheckoutIntentStore {
  return {
    save(amount, checkout) {
      try {
        storage().setItem(kCheckoutIntentKey, JSON.stringify({ amount, checkout, startedAt: now() }));
      } catch {
        // Without storage no return can be matched to its checkout.
      }
    },
    take(checkout) {
      if (typeof checkout !== "string" || checkout === "") return null;
      let text: string | null = null;
      try {
        text = storage().getItem(kCheckoutIntentKey);
      } catch {
        return null;
      }
      if (text === null) return null;
      let f: Fields | null = null;
      try {
        f = fields(JSON.parse(text));
      } catch {
        // An unreadable record is spent below.
      }
      if (f && f.checkout !== checkout) return null;
      try {
        storage().removeItem(kCheckoutIntentKey);
      } catch {
        // A record that cannot be removed expires within the hour.
      }
      if (!f || !isTime(f.startedAt) || !isText(f.amount)) return null;
      return now() - f.startedAt > kIntentLifetimeMs ? null : f.amount;
    },
  };
}

export const checkoutIntent = createCheckoutIntent();
