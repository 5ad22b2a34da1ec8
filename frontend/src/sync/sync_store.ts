import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import type { BackendCommands } from "../backend/commands";
import type { SyncFolderView } from "../backend/records";

export type SyncPhase = "scanning" | "pulling" | "pushing" | "idle";

// One "sync:progress" payload as the panel reads it.
export interface SyncProgress {
  folder_id: string;
  phase: SyncPhase;
  current: string;
  pushed: number;
  total: number;
  errored: number;
}

const kPhases: readonly string[] = ["scanning", "pulling", "pushing", "idle"];

// Events are outside input: a payload without a folder id or a known phase is dropped.
export function readProgress(payload: unknown): SyncProgress | null {
  if (typeof payload !== "object" || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.folder_id !== "string" || typeof p.phase !== "string" || !kPhases.includes(p.phase)) return null;
  const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
  return {
    folder_id: p.folder_id,
    phase: p.phase as SyncPhase,
    current: typeof p.current === "string" ? p.current : "",
    pushed: count(p.pushed),
    total: count(p.total),
    errored: count(p.errored),
  };
}

export type SyncApi = Pick<BackendCommands, "syncList" | "syncPickFolder" | "syncAddFolder" | "syncSetEnabled" | "syncRemoveFolder">;

export interface SyncState {
  // None until the first list arrives.
  folders: SyncFolderView[] | null;
  // The latest progress of each folder; a new event replaces only its folder's entry.
  progress: Record<string, SyncProgress>;
  adding: boolean;
  addError: boolean;
  // The last list read failed; what was shown before stays.
  listError: unknown;
  // Resolves false when the read failed.
  load(): Promise<boolean>;
  applyProgress(payload: unknown): void;
  add(): Promise<void>;
  setEnabled(id: string, enabled: boolean): Promise<void>;
  remove(id: string): Promise<void>;
}

export type SyncStore = StoreApi<SyncState>;

// The folder-sync panel's state for as long as the panel is shown.
export function createSyncStore(api: SyncApi): SyncStore {
  // Reads can overlap (an idle event during an add); only the latest one's answer counts.
  let reads = 0;
  return createStore<SyncState>()((set, get) => ({
    folders: null,
    progress: {},
    adding: false,
    addError: false,
    listError: null,

    async load() {
      const read = ++reads;
      try {
        const folders = await api.syncList();
        if (read === reads) set({ folders: Array.isArray(folders) ? folders : [], listError: null });
        return true;
      } catch (error) {
        if (read === reads) set({ listError: error });
        return false;
      }
    },

    applyProgress(payload) {
      const progress = readProgress(payload);
      if (!progress) return;
      set((state) => ({ progress: { ...state.progress, [progress.folder_id]: progress } }));
      if (progress.phase === "idle") void get().load();
    },

    async add() {
      if (get().adding) return;
      set({ adding: true, addError: false });
      try {
        const path = await api.syncPickFolder();
        if (path === null || path === undefined) return;
        await api.syncAddFolder({ path });
        if (!(await get().load())) set({ addError: true });
      } catch {
        set({ addError: true });
      } finally {
        set({ adding: false });
      }
    },

    async setEnabled(id, enabled) {
      await api.syncSetEnabled({ id, enabled });
      await get().load();
    },

    async remove(id) {
      await api.syncRemoveFolder({ id });
      set((state) => {
        const { [id]: _gone, ...progress } = state.progress;
        return { progress };
      });
      await get().load();
    },
  }));
}

export function useSync<T>(store: SyncStore, select: (state: SyncState) => T): T {
  return useStore(store, select);
}
