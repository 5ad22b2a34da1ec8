import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";

import { normalizeLocale, translate, type Locale, type TextValues } from "./translate";

export interface I18n {
  locale: Locale;
  setLocale: (locale: string) => void;
  t: (key: string, values?: TextValues) => string;
}

const I18nContext = createContext<I18n | null>(null);

export interface I18nProviderProps {
  children?: ReactNode;
  // Every page starts in English; the choice is not stored. Tests start elsewhere.
  initialLocale?: Locale;
}

export function I18nProvider({ children, initialLocale = "en" }: I18nProviderProps) {
  const [locale, setLocaleState] = useState<Locale>(initialLocale);
  const setLocale = useCallback((next: string) => setLocaleState(normalizeLocale(next)), []);
  const value = useMemo<I18n>(
    () => ({ locale, setLocale, t: (key, values) => translate(locale, key, values) }),
    [locale, setLocale],
  );
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18n {
  const i18n = useContext(I18nContext);
  if (!i18n) throw new Error("useI18n must be used within I18nProvider");
  return i18n;
}
