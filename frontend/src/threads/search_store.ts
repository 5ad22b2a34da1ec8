import { createStore, type StoreApi } from "zustand/vanilla";

import type { SearchResponse, SearchThreadResult } from "../backend/records";

// The chat search dialog's state: a debounced first page for each new query, further
// pages on scrolling, and answers for a query no longer current thrown away.

export const kSearchPageSize = 20;
export const kSearchDebounceMs = 300;

export interface SearchDeps {
  search(q: string, limit: number, offset: number): Promise<SearchResponse>;
  setTimer(run: () => void, ms: number): () => void;
}

export interface SearchState {
  text: string;
  results: SearchThreadResult[];
  loading: boolean;
  searched: boolean;
  hasMore: boolean;
  // A query is typed and its search not yet sent.
  waiting: boolean;
  // Thread ids whose further matches are shown.
  expanded: ReadonlySet<string>;
  type(text: string): void;
  loadMore(): void;
  toggleExpanded(threadId: string): void;
  reset(): void;
}

const cleared = { results: [], loading: false, searched: false, hasMore: false, waiting: false };

export function createSearchStore(deps: SearchDeps): StoreApi<SearchState> {
  let cancelPending: (() => void) | null = null;
  let current = "";
  const cancel = () => {
    cancelPending?.();
    cancelPending = null;
  };

  return createStore<SearchState>()((set, get) => {
    const run = (query: string, offset: number) => {
      const q = query.trim();
      current = q;
      if (q === "") {
        set(cleared);
        return;
      }
      if (offset === 0) set({ loading: true, searched: true });
      deps.search(q, kSearchPageSize, offset).then(
        (answer) => {
          if (current !== q) return;
          const results = Array.isArray(answer.results) ? answer.results : [];
          set(
            offset === 0
              ? { results, expanded: new Set(), hasMore: answer.has_more === true, loading: false }
              : { results: [...get().results, ...results], hasMore: answer.has_more === true, loading: false },
          );
        },
        () => {
          if (current !== q) return;
          set(offset === 0 ? { results: [], hasMore: false, loading: false } : { loading: false });
        },
      );
    };

    return {
      text: "",
      ...cleared,
      expanded: new Set(),
      type(text) {
        set({ text });
        cancel();
        if (text.trim() === "") {
          current = "";
          set(cleared);
          return;
        }
        set({ loading: true, waiting: true });
        cancelPending = deps.setTimer(() => {
          cancelPending = null;
          set({ waiting: false });
          run(text, 0);
        }, kSearchDebounceMs);
      },
      loadMore() {
        const s = get();
        if (s.loading || !s.hasMore) return;
        set({ loading: true });
        run(s.text, s.results.length);
      },
      toggleExpanded(threadId) {
        const expanded = new Set(get().expanded);
        if (!expanded.delete(threadId)) expanded.add(threadId);
        set({ expanded });
      },
      reset() {
        cancel();
        current = "";
        set({ text: "", ...cleared, expanded: new Set() });
      },
    };
  });
}

export const browserTimer: SearchDeps["setTimer"] = (run, ms) => {
  const id = setTimeout(run, ms);
  return () => clearTimeout(id);
};
