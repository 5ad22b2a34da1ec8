import { describe, expect, it } from "vitest";

import { dateLocale, fill, lookup, normalizeLocale, translate, type TextTable } from "./translate";

describe("fill", () => {
  it.each([
    ["{n}s ago", { n: 5 }, "5s ago"],
    ["{n}s ago", { m: 5 }, "{n}s ago"],
    ["{n}s ago", { n: undefined }, "{n}s ago"],
    ["(${remaining} remaining)", { remaining: "4.50" }, "($4.50 remaining)"],
    ["{a}{a} {b_2}", { a: 0, b_2: 1.25 }, "00 1.25"],
    ["{planName}: {currentPrice}", { planName: "Plus", defaultValue: "x" }, "Plus: {currentPrice}"],
    ["{toString} { n } {}", { n: 1 }, "{toString} { n } {}"],
  ])("%j with %j gives %j", (text, values, filled) => {
    expect(fill(text, values)).toBe(filled);
  });
});

describe("lookup", () => {
  const tables: Record<"en" | "zh", TextTable> = {
    en: { "a.both": "A", "a.enOnly": "only English", "a.empty": "" },
    zh: { "a.both": "甲", "a.empty": "" },
  };

  it.each([
    ["zh", "a.both", "甲"],
    ["en", "a.both", "A"],
    ["zh", "a.enOnly", "only English"],
    ["zh", "a.missing", "a.missing"],
    ["zh", "a.empty", ""],
    ["en", "constructor", "constructor"],
  ] as const)("%s %s gives %j", (locale, key, text) => {
    expect(lookup(locale, key, tables)).toBe(text);
  });
});

describe("translate", () => {
  it("returns the text unchanged without values and fills it with them", () => {
    expect(translate("en", "chat.secondsAgo")).toBe("{n}s ago");
    expect(translate("en", "chat.secondsAgo", { n: 5 })).toBe("5s ago");
    expect(translate("en", "credit.toast.lowCreditTitle", { remaining: "4.50" })).toContain("($4.50 remaining)");
    expect(translate("zh", "login.reason.nonsense")).toBe("login.reason.nonsense");
  });
});

describe("locales", () => {
  it.each([
    ["zh", "zh", "zh-CN"],
    ["en", "en", "en-US"],
    ["fr", "en", "en-US"],
    [undefined, "en", "en-US"],
  ])("%j selects %s, dated %s", (choice, locale, tag) => {
    expect(normalizeLocale(choice)).toBe(locale);
    expect(dateLocale(normalizeLocale(choice))).toBe(tag);
  });
});
