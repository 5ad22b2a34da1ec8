import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import type { Message, PendingTurn } from "./types";

type ById<T> = Readonly<Record<string, T>>;

export interface ConversationMaps {
  messages: ById<Message[]>;
  pending: ById<PendingTurn>;
  loaded: ById<boolean>;
  active: ById<boolean>;
  refreshTick: ById<number>;
}

export type PendingUpdate = PendingTurn | null | ((old: PendingTurn | null) => PendingTurn | null);

export interface ConversationActions {
  // null removes the turn; a function that returns the old object changes nothing.
  setPending(id: string, update: PendingUpdate): void;
  setMessages(id: string, messages: Message[]): void;
  setLoaded(id: string, loaded: boolean): void;
  setActive(id: string, active: boolean): void;
  bumpRefresh(id: string): void;
  forget(id: string): void;
  reset(): void;
}

export type ConversationState = ConversationMaps & ConversationActions;
export type ConversationStore = StoreApi<ConversationState>;

const empty = (): ConversationMaps => ({ messages: {}, pending: {}, loaded: {}, active: {}, refreshTick: {} });

function without<T>(map: ById<T>, id: string): ById<T> {
  if (!(id in map)) return map;
  const { [id]: _gone, ...rest } = map;
  return rest;
}

export function createConversationStore(): ConversationStore {
  return createStore<ConversationState>()((set, get) => ({
    ...empty(),

    setPending(id, update) {
      const old = get().pending[id] ?? null;
      const next = typeof update === "function" ? update(old) : update;
      if (next === old) return;
      set((s) => ({ pending: next === null ? without(s.pending, id) : { ...s.pending, [id]: next } }));
    },

    setMessages(id, messages) {
      if (get().messages[id] === messages) return;
      set((s) => ({ messages: { ...s.messages, [id]: messages } }));
    },

    setLoaded(id, loaded) {
      if (get().loaded[id] === loaded) return;
      set((s) => ({ loaded: { ...s.loaded, [id]: loaded } }));
    },

    setActive(id, active) {
      if ((get().active[id] ?? false) === active) return;
      set((s) => ({ active: active ? { ...s.active, [id]: true } : without(s.active, id) }));
    },

    bumpRefresh(id) {
      set((s) => ({ refreshTick: { ...s.refreshTick, [id]: (s.refreshTick[id] ?? 0) + 1 } }));
    },

    forget(id) {
      set((s) => ({
        messages: without(s.messages, id),
        pending: without(s.pending, id),
        loaded: without(s.loaded, id),
        active: without(s.active, id),
        refreshTick: without(s.refreshTick, id),
      }));
    },

    reset() {
      set(empty());
    },
  }));
}

// The window's one store; the sign-out clean-up resets it (see chat_stores.ts).
export const conversationStore: ConversationStore = createConversationStore();

export function useConversations<T>(select: (state: ConversationState) => T, store: ConversationStore = conversationStore): T {
  return useStore(store, select);
}

// Readers that keep their selected values stable, so a component re-renders only when
// its own conversation changes.
const kNoMessages: Message[] = [];

export const selectMessages = (id: string) => (s: ConversationState): Message[] => s.messages[id] ?? kNoMessages;
export const selectPending = (id: string) => (s: ConversationState): PendingTurn | null => s.pending[id] ?? null;
export const selectLoaded = (id: string) => (s: ConversationState): boolean => s.loaded[id] ?? false;
export const selectActive = (id: string) => (s: ConversationState): boolean => s.active[id] ?? false;
export const selectRefreshTick = (id: string) => (s: ConversationState): number => s.refreshTick[id] ?? 0;
