import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import { commands } from "../backend/commands";
import { registerAccountStoreReset } from "../session/account_stores";

export const kAgentConfigFreshMs = 60_000;

export type AgentConfigEntry = "advisor" | "delegate" | "hooks";
export const kAgentConfigEntries: readonly AgentConfigEntry[] = ["advisor", "delegate", "hooks"];

// Only `enabled` is shown or changed; the rest of each record rides along as received.
export interface AgentConfigRecord {
  enabled: boolean;
  [key: string]: unknown;
}

// What a switch stands on while its entry holds no record.
export const kAssumedConfigs: Record<AgentConfigEntry, AgentConfigRecord> = {
  advisor: { enabled: false, takeoverEnabled: false, model: null, maxTakeoverTurns: 0, takeoverTierGate: false },
  delegate: {
    enabled: false,
    models: [],
    defaultModelsPremium: [],
    defaultModelsStandard: [],
    maxTurns: 0,
    maxCostUsd: 0,
    perTurnMaxDelegations: 0,
  },
  hooks: { enabled: false },
};

export interface AgentConfigSlot {
  data: AgentConfigRecord | null;
  fetchedAt: number | null;
}

export interface AgentConfigState {
  entries: Record<AgentConfigEntry, AgentConfigSlot>;
  isFetching: boolean;
  error: unknown;
  fetchAll(force?: boolean): Promise<void>;
  applyLocal(entry: AgentConfigEntry, record: AgentConfigRecord): void;
  clear(): void;
}

export type AgentConfigStore = StoreApi<AgentConfigState>;

export interface AgentConfigDeps {
  get(entry: AgentConfigEntry): Promise<unknown>;
  now(): number;
}

const empty = (): Record<AgentConfigEntry, AgentConfigSlot> => ({
  advisor: { data: null, fetchedAt: null },
  delegate: { data: null, fetchedAt: null },
  hooks: { data: null, fetchedAt: null },
});

function asConfig(value: unknown): AgentConfigRecord {
  if (typeof value !== "object" || value === null || Array.isArray(value) || typeof (value as AgentConfigRecord).enabled !== "boolean") {
    throw new Error("the configuration reply has no enabled flag");
  }
  return value as AgentConfigRecord;
}

// The agent's three behaviour switches. All three are read together and kept only when
// all three answered; a clear (sign-out) empties them and drops replies still on the way,
// so the next account never sees this one's switches.
export function createAgentConfigStore(deps: AgentConfigDeps): AgentConfigStore {
  let generation = 0;
  return createStore<AgentConfigState>()((set, get) => ({
    entries: empty(),
    isFetching: false,
    error: null,

    async fetchAll(force = false) {
      const { isFetching, entries } = get();
      if (isFetching) return;
      const fresh = kAgentConfigEntries.every((entry) => {
        const slot = entries[entry];
        return slot.data !== null && slot.fetchedAt !== null && deps.now() - slot.fetchedAt < kAgentConfigFreshMs;
      });
      if (!force && fresh) return;
      const mine = generation;
      set({ isFetching: true });
      try {
        const records = await Promise.all(kAgentConfigEntries.map(async (entry) => asConfig(await deps.get(entry))));
        if (mine !== generation) return;
        const at = deps.now();
        const next = empty();
        kAgentConfigEntries.forEach((entry, i) => (next[entry] = { data: records[i] ?? null, fetchedAt: at }));
        set({ entries: next, error: null });
      } catch (error) {
        if (mine === generation) set({ error });
      } finally {
        if (mine === generation) set({ isFetching: false });
      }
    },

    applyLocal(entry, record) {
      set((state) => ({ entries: { ...state.entries, [entry]: { ...state.entries[entry], data: record } } }));
    },

    clear() {
      generation += 1;
      set({ entries: empty(), isFetching: false, error: null });
    },
  }));
}

const kGetters: Record<AgentConfigEntry, () => Promise<unknown>> = {
  advisor: () => commands.chatAdvisorGetConfig(),
  delegate: () => commands.chatExecutorGetConfig(),
  hooks: () => commands.chatHooksGetConfig(),
};

export const kConfigSetters: Record<AgentConfigEntry, (enabled: boolean) => Promise<unknown>> = {
  advisor: (enabled) => commands.chatAdvisorSetConfig({ enabled }),
  delegate: (enabled) => commands.chatExecutorSetConfig({ enabled }),
  hooks: (enabled) => commands.chatHooksSetConfig({ enabled }),
};

export const agentConfigStore = createAgentConfigStore({ get: (entry) => kGetters[entry](), now: () => Date.now() });
registerAccountStoreReset(() => agentConfigStore.getState().clear());

export function useAgentConfig<T>(select: (state: AgentConfigState) => T, store: AgentConfigStore = agentConfigStore): T {
  return useStore(store, select);
}
