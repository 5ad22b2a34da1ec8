import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import { registerAccountStoreReset } from "../session/account_stores";

// Which section of the settings the window shows, if any. The account menu and the
// Cmd+, shortcut open it.
export interface SettingsPanelState {
  section: string | null;
  open(section: string): void;
  close(): void;
}

export type SettingsPanelStore = StoreApi<SettingsPanelState>;

export function createSettingsPanelStore(): SettingsPanelStore {
  return createStore<SettingsPanelState>()((set) => ({
    section: null,
    open: (section) => set({ section }),
    close: () => set({ section: null }),
  }));
}

export const settingsPanelStore = createSettingsPanelStore();
// The dialog shows the signed-in account; it does not stay open across a sign-out.
registerAccountStoreReset(() => settingsPanelStore.getState().close());

export function useSettingsPanel<T>(select: (state: SettingsPanelState) => T, store = settingsPanelStore): T {
  return useStore(store, select);
}
