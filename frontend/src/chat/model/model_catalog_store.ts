import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import { commands } from "../../backend/commands";
import { persisted } from "../../store/persisted";
import { toCatalog, type ModelCatalog } from "./model_rules";

// One catalogue per window, whichever conversation fetched it, and the last model the
// user picked (kept across launches for conversations the service has not seen yet).
export interface ModelCatalogState {
  catalog: { data: ModelCatalog | null; fetchedAt: number | null };
  isFetching: boolean;
  error: unknown;
  lastSelectedModel: string | null;
  fetchCatalog(key: string, force?: boolean): Promise<void>;
  setLastSelectedModel(key: string): void;
}

export type ModelCatalogStore = StoreApi<ModelCatalogState>;

export const kLastModelKey = "kestrelon:last-model";
export const kCatalogLifetimeMs = 300_000;
// The catalogue key of a conversation that exists only in this window.
export const kEphemeralCatalogKey = "_ephemeral";

export interface ModelCatalogDeps {
  list(threadId: string): Promise<unknown>;
  now(): number;
  storage?: () => Storage;
}

const liveDeps: ModelCatalogDeps = { list: (threadId) => commands.chatModelsList({ threadId }), now: () => Date.now() };

export function createModelCatalogStore(deps: ModelCatalogDeps = liveDeps): ModelCatalogStore {
  return createStore<ModelCatalogState>()(
    persisted(
      (set, get) => ({
        catalog: { data: null, fetchedAt: null },
        isFetching: false,
        error: null,
        lastSelectedModel: null,
        async fetchCatalog(key, force = false) {
          const { isFetching, catalog } = get();
          if (isFetching) return;
          if (!force && catalog.data && catalog.fetchedAt !== null && deps.now() - catalog.fetchedAt < kCatalogLifetimeMs) return;
          set({ isFetching: true });
          try {
            const data = toCatalog(await deps.list(key));
            set({ catalog: { data, fetchedAt: deps.now() }, error: null });
          } catch (error) {
            set({ error });
          } finally {
            set({ isFetching: false });
          }
        },
        setLastSelectedModel(key) {
          if (key && key !== get().lastSelectedModel) set({ lastSelectedModel: key });
        },
      }),
      {
        key: kLastModelKey,
        version: 1,
        ...(deps.storage ? { storage: deps.storage } : {}),
        pick: (state) => ({ lastSelectedModel: state.lastSelectedModel }),
        restore: (stored) => {
          const value = (stored as { lastSelectedModel?: unknown } | null)?.lastSelectedModel;
          return { lastSelectedModel: typeof value === "string" ? value : null };
        },
      },
    ),
  );
}

export const modelCatalogStore = createModelCatalogStore();

export function useModelCatalog<T>(select: (state: ModelCatalogState) => T, store = modelCatalogStore): T {
  return useStore(store, select);
}
