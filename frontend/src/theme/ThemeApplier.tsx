import { useEffect } from "react";
import { useStore } from "zustand";
import type { StoreApi } from "zustand/vanilla";

import { applyTheme } from "./apply_theme";
import { themeStore, type ThemeState } from "./theme_store";

export interface ThemeApplierProps {
  store?: StoreApi<ThemeState>;
  root?: HTMLElement;
}

// Mounted once at the root of each page; renders nothing.
export function ThemeApplier({ store = themeStore, root = document.documentElement }: ThemeApplierProps) {
  const mode = useStore(store, (state) => state.mode);
  useEffect(() => applyTheme(root, mode), [root, mode]);
  return null;
}
