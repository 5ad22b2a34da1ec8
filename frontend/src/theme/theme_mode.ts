export type ThemeMode = "light" | "dark" | "system";

export const kThemeModes: readonly ThemeMode[] = ["system", "light", "dark"];
export const kThemeStorageKey = "kestrelon:theme-mode";
export const kDarkQuery = "(prefers-color-scheme: dark)";

export function isThemeMode(value: unknown): value is ThemeMode {
  return value === "light" || value === "dark" || value === "system";
}

// The Appearance selector's choice; anything it does not offer follows the system.
export function toThemeMode(value: unknown): ThemeMode {
  return isThemeMode(value) ? value : "system";
}

export function isDark(mode: ThemeMode, systemDark: boolean): boolean {
  return mode === "dark" || (mode === "system" && systemDark);
}
