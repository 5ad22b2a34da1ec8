import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import { commands } from "../backend/commands";
import { formatPlansError, serviceBodyText } from "../backend/errors";
import { registerAccountStoreReset } from "../session/account_stores";

// The charge and top-up histories, page by page, kept for the window's lifetime so a
// reopened dialog shows the last rows while page 1 reloads. One load per list at a
// time: a second request while one runs is dropped, so a scroll end asks once.

export const kHistoryPageSize = 20;

export type HistoryKind = "charges" | "topups";
export type HistoryRow = Record<string, unknown>;

export interface Pagination {
  page: number;
  pageSize: number;
  hasMore: boolean;
}

export interface HistoryList {
  items: HistoryRow[];
  pagination: Pagination | null;
  ready: boolean;
  // The failure's own text; "" when it has none (the screen then shows its own).
  error: string | null;
  // The last next-page load failed; the list offers Retry.
  moreFailed: boolean;
  fetching: boolean;
}

export interface HistoryState {
  charges: HistoryList;
  topups: HistoryList;
  loadFirst(kind: HistoryKind): Promise<void>;
  loadNext(kind: HistoryKind): Promise<void>;
  clear(): void;
}

export type HistoryStore = StoreApi<HistoryState>;

export interface HistoryDeps {
  fetch(kind: HistoryKind, page: number, pageSize: number): Promise<unknown>;
  warn(message: string, detail: unknown): void;
}

const kEmptyList: HistoryList = { items: [], pagination: null, ready: false, error: null, moreFailed: false, fetching: false };
const kField: Record<HistoryKind, string> = { charges: "charges", topups: "topups" };
const kMoreLog: Record<HistoryKind, string> = {
  charges: "[credit.history] loadMoreCharges failed:",
  topups: "[credit.history] loadMoreTopups failed:",
};

function pageOf(kind: HistoryKind, reply: unknown): { rows: HistoryRow[]; pagination: Pagination | null } {
  const f = typeof reply === "object" && reply !== null ? (reply as Record<string, unknown>) : {};
  const list = f[kField[kind]];
  const rows = Array.isArray(list) ? list.filter((row): row is HistoryRow => typeof row === "object" && row !== null) : [];
  const p = typeof f.pagination === "object" && f.pagination !== null ? (f.pagination as Record<string, unknown>) : null;
  const pagination =
    p && typeof p.page === "number"
      ? { page: p.page, pageSize: typeof p.pageSize === "number" ? p.pageSize : kHistoryPageSize, hasMore: p.hasMore === true }
      : null;
  return { rows, pagination };
}

export function createHistoryStore(deps: HistoryDeps): HistoryStore {
  return createStore<HistoryState>()((set, get) => {
    // A sign-out clears the lists; an answer to a request of the account before must
    // not fill them again for the next one.
    let generation = 0;
    const patchFor = (mine: number) => (kind: HistoryKind, change: Partial<HistoryList>) => {
      if (mine !== generation) return;
      set((state) => ({ [kind]: { ...state[kind], ...change } }) as Pick<HistoryState, HistoryKind>);
    };

    return {
      charges: kEmptyList,
      topups: kEmptyList,

      async loadFirst(kind) {
        if (get()[kind].fetching) return;
        const patch = patchFor(generation);
        patch(kind, { fetching: true });
        try {
          const { rows, pagination } = pageOf(kind, await deps.fetch(kind, 1, kHistoryPageSize));
          patch(kind, { items: rows, pagination, error: null, moreFailed: false });
        } catch (error) {
          patch(kind, { error: serviceBodyText(formatPlansError(error)) });
        } finally {
          patch(kind, { ready: true, fetching: false });
        }
      },

      async loadNext(kind) {
        const list = get()[kind];
        if (list.fetching || !list.pagination?.hasMore) return;
        const patch = patchFor(generation);
        patch(kind, { fetching: true });
        try {
          const { rows, pagination } = pageOf(kind, await deps.fetch(kind, list.pagination.page + 1, kHistoryPageSize));
          patch(kind, { items: [...get()[kind].items, ...rows], pagination, moreFailed: false });
        } catch (error) {
          deps.warn(kMoreLog[kind], error);
          patch(kind, { moreFailed: true });
        } finally {
          patch(kind, { fetching: false });
        }
      },

      clear() {
        generation += 1;
        set({ charges: kEmptyList, topups: kEmptyList });
      },
    };
  });
}

export const historyStore = createHistoryStore({
  fetch: (kind, page, pageSize) =>
    kind === "charges" ? commands.creditCharges({ page, pageSize }) : commands.creditTopups({ page, pageSize }),
  warn: (message, detail) => console.warn(message, detail),
});
registerAccountStoreReset(() => historyStore.getState().clear());

export function useHistory<T>(select: (state: HistoryState) => T, store: HistoryStore = historyStore): T {
  return useStore(store, select);
}
