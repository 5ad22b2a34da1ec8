import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import { commands } from "../backend/commands";
import { registerAccountStoreReset } from "../session/account_stores";
import type { UserProfile } from "./profile";

export const kProfileFreshMs = 60_000;

export interface ProfileState {
  profile: UserProfile | null;
  fetchedAt: number | null;
  isFetching: boolean;
  error: unknown;
  fetchProfile(force?: boolean): Promise<void>;
  clear(): void;
}

export type ProfileStore = StoreApi<ProfileState>;

export interface ProfileDeps {
  fetch(): Promise<unknown>;
  now(): number;
}

function asProfile(value: unknown): UserProfile | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as UserProfile) : null;
}

// The window's one copy of the user's profile: filled on demand, kept across openings
// of the settings, emptied at sign-out. Never two fetches at once. A reply that lands
// after a clear belongs to the account that was signed out, so it is dropped.
export function createProfileStore(deps: ProfileDeps): ProfileStore {
  let generation = 0;
  return createStore<ProfileState>()((set, get) => ({
    profile: null,
    fetchedAt: null,
    isFetching: false,
    error: null,

    async fetchProfile(force = false) {
      const { isFetching, profile, fetchedAt } = get();
      if (isFetching) return;
      if (!force && profile && fetchedAt !== null && deps.now() - fetchedAt < kProfileFreshMs) return;
      const mine = generation;
      set({ isFetching: true });
      try {
        const reply = asProfile(await deps.fetch());
        if (!reply) throw new Error("the profile reply is not an object");
        if (mine === generation) set({ profile: reply, fetchedAt: deps.now(), error: null });
      } catch (error) {
        if (mine === generation) set({ error });
      } finally {
        if (mine === generation) set({ isFetching: false });
      }
    },

    clear() {
      generation += 1;
      set({ profile: null, fetchedAt: null, error: null, isFetching: false });
    },
  }));
}

export const profileStore = createProfileStore({ fetch: () => commands.chatUserProfile(), now: () => Date.now() });
registerAccountStoreReset(() => profileStore.getState().clear());

export function useProfile<T>(select: (state: ProfileState) => T, store: ProfileStore = profileStore): T {
  return useStore(store, select);
}
