export { applyTheme } from "./apply_theme";
export { ThemeApplier, type ThemeApplierProps } from "./ThemeApplier";
export { isThemeMode, kThemeModes, kThemeStorageKey, toThemeMode, type ThemeMode } from "./theme_mode";
export { createThemeStore, themeStore, useThemeMode, type ThemeState } from "./theme_store";
