import en from "./en.json";
import zh from "./zh.json";

export type Locale = "en" | "zh";
export type TextTable = Readonly<Record<string, string>>;
export type TextValues = Readonly<Record<string, string | number | boolean | null | undefined>>;

export const kTables: Readonly<Record<Locale, TextTable>> = { en, zh };

// The language control offers two languages; anything that is not Chinese is English.
export function normalizeLocale(value: unknown): Locale {
  return value === "zh" ? "zh" : "en";
}

// The tag dates and times are formatted with in the text locale.
export function dateLocale(locale: Locale): "zh-CN" | "en-US" {
  return locale === "zh" ? "zh-CN" : "en-US";
}

const kPlaceholder = /\{(\w+)\}/g;

// Fills each {word} that names a member of `values`; other placeholders stay visible
// with their braces so a missing value is noticed rather than hidden.
export function fill(text: string, values: TextValues): string {
  return text.replace(kPlaceholder, (whole, word: string) => {
    if (!Object.hasOwn(values, word)) return whole;
    const value = values[word];
    return value === undefined ? whole : String(value);
  });
}

// The locale's text, else the English one, else the key itself. An empty text is a
// text: some keys deliberately show nothing.
export function lookup(locale: Locale, key: string, tables: Readonly<Record<Locale, TextTable>> = kTables): string {
  const own = tables[locale];
  if (Object.hasOwn(own, key)) return own[key] as string;
  if (Object.hasOwn(tables.en, key)) return tables.en[key] as string;
  return key;
}

export function translate(locale: Locale, key: string, values?: TextValues): string {
  const text = lookup(locale, key);
  return values === undefined ? text : fill(text, values);
}
