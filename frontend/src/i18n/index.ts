export { I18nProvider, useI18n, type I18n, type I18nProviderProps } from "./I18nProvider";
export { dateLocale, fill, lookup, normalizeLocale, translate, type Locale, type TextValues } from "./translate";
