import { persist, type PersistOptions, type PersistStorage, type StorageValue } from "zustand/middleware";
import type { StateCreator, StoreMutatorIdentifier } from "zustand/vanilla";

// A store part kept in local storage as {"state": {...}, "version": N}. What comes back
// from storage is outside input: it is migrated from older versions, then validated and
// clamped by `restore`, which keeps only the members it accepts. Storage that cannot be
// reached or holds unreadable text leaves the store at its defaults; nothing throws.

export interface PersistedOptions<S, P> {
  key: string;
  version: number;
  // The part of the state to store.
  pick: (state: S) => P;
  // The accepted members of a stored part, already migrated to `version`.
  restore: (stored: unknown) => Partial<P>;
  // Turns a part stored under an older version into the current form.
  migrate?: (stored: unknown, version: number) => unknown;
  storage?: () => Storage;
}

export function safeStorage<P>(storage: () => Storage): PersistStorage<P> {
  return {
    getItem(name) {
      try {
        const text = storage().getItem(name);
        if (text === null) return null;
        const value: unknown = JSON.parse(text);
        if (typeof value !== "object" || value === null || !("state" in value)) return null;
        const { state, version } = value as { state: P; version?: unknown };
        return typeof version === "number" ? { state, version } : { state };
      } catch {
        return null;
      }
    },
    setItem(name, value: StorageValue<P>) {
      try {
        storage().setItem(name, JSON.stringify(value));
      } catch {
        // Full or unavailable storage: the choice lasts as long as the page.
      }
    },
    removeItem(name) {
      try {
        storage().removeItem(name);
      } catch {
        // As above.
      }
    },
  };
}

export function persistOptions<S, P>(options: PersistedOptions<S, P>): PersistOptions<S, P> {
  const { migrate } = options;
  return {
    name: options.key,
    version: options.version,
    storage: safeStorage<P>(options.storage ?? (() => window.localStorage)),
    partialize: options.pick,
    migrate: (stored, version) => (migrate ? migrate(stored, version) : stored) as P,
    merge: (stored, current) => ({ ...current, ...options.restore(stored) }),
  };
}

export function persisted<S, P, Mps extends [StoreMutatorIdentifier, unknown][] = [], Mcs extends [StoreMutatorIdentifier, unknown][] = []>(
  creator: StateCreator<S, [...Mps, ["zustand/persist", unknown]], Mcs>,
  options: PersistedOptions<S, P>,
): StateCreator<S, Mps, [["zustand/persist", P], ...Mcs]> {
  return persist(creator, persistOptions(options));
}
