import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import { persisted } from "../store/persisted";
import { isThemeMode, kThemeStorageKey, toThemeMode, type ThemeMode } from "./theme_mode";

export interface ThemeState {
  mode: ThemeMode;
  setMode: (mode: string) => void;
}

export function createThemeStore(storage: () => Storage = () => window.localStorage): StoreApi<ThemeState> {
  return createStore<ThemeState>()(
    persisted(
      (set) => ({
        mode: "system",
        setMode: (mode) => set({ mode: toThemeMode(mode) }),
      }),
      {
        key: kThemeStorageKey,
        version: 1,
        storage,
        pick: (state) => ({ mode: state.mode }),
        restore: (stored) => {
          const mode = (stored as { mode?: unknown } | null)?.mode;
          return { mode: isThemeMode(mode) ? mode : "system" };
        },
      },
    ),
  );
}

export const themeStore = createThemeStore();

export function useThemeMode(): ThemeState {
  return useStore(themeStore);
}
