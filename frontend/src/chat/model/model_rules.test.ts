import { describe, expect, it } from "vitest";

import {
  displayName,
  formatPrice,
  groupCatalog,
  isChecked,
  lookup,
  matchesSearch,
  normalizeId,
  pickedRecord,
  priceLabel,
  selectionKey,
  shownModel,
  toCatalog,
  type ModelEntry,
} from "./model_rules";
import { parsePrices } from "./model_pricing";

const smart: ModelEntry = { modelId: "", provider: "smart-router", tier: "standard", featured: true };
const large: ModelEntry = { modelId: "dev-large", alias: "large", name: "Dev Large", provider: "devservice", tier: "premium", featured: true };
const small: ModelEntry = { modelId: "dev-small", alias: "small", provider: "devservice", tier: "budget", featured: false };
const odd: ModelEntry = { modelId: "x/odd", provider: "x", tier: "experimental", featured: true };
const own: ModelEntry = { modelId: "custom/custom/gpt-4o", source: "user", tier: "custom" };
const grok: ModelEntry = { modelId: "xai-grok/grok-4", provider: "xai-grok", tier: "oauth" };
const codex: ModelEntry = { modelId: "openai-codex/gpt-5", source: "openai-codex" };

describe("model identity", () => {
  it.each<[ModelEntry, string, string]>([
    [own, "custom/gpt-4o", "gpt-4o"],
    [smart, "smart", "Cadenzo Mode"],
    [large, "large", "Dev Large"],
    [{ modelId: " bare " }, "bare", "bare"],
    [{ modelId: "", name: " Named " }, "Named", "Named"],
  ])("%j has the key %s and the name %s", (entry, key, name) => {
    expect(selectionKey(entry)).toBe(key);
    expect(displayName(entry)).toBe(name);
  });

  it("reduces repeated leading prefixes to one", () => {
    expect(normalizeId("xai-grok/xai-grok/xai-grok/grok-4")).toBe("xai-grok/grok-4");
    expect(normalizeId("custom/openai-codex/x")).toBe("custom/openai-codex/x");
  });

  it.each<[string, ModelEntry | null]>([
    ["large", large],
    ["dev-large", large],
    ["Dev Large", large],
    ["smart", smart],
    ["custom/custom/custom/gpt-4o", own],
    ["vendor/dev-small", small],
    ["gone", null],
    ["", null],
  ])("looks up %s", (key, found) => {
    expect(lookup([smart, large, small, own], key)).toBe(found);
  });
});

describe("grouping and search", () => {
  it("puts the smart router first, own keys and accounts apart, and odd featured tiers after budget", () => {
    const grouped = groupCatalog([large, odd, smart, small, own, grok, codex]);
    expect(grouped.smart).toEqual([smart]);
    expect(grouped.ownKeys).toEqual([own]);
    expect(grouped.accounts).toEqual([
      { source: "xai-grok", entries: [grok] },
      { source: "openai-codex", entries: [codex] },
    ]);
    expect(grouped.featured.map((g) => [g.tier, g.entries])).toEqual([
      ["premium", [large]],
      ["other", [odd]],
    ]);
    expect(grouped.more.map((g) => g.tier)).toEqual(["budget"]);
  });

  it.each([
    ["mode", smart, true],
    ["  CADENZO ", smart, true],
    ["large", large, true],
    ["devservice", small, true],
    ["nothing", large, false],
    ["", odd, true],
  ] as const)("the query %j matches %j: %s", (query, entry, matches) => {
    expect(matchesSearch(entry, query)).toBe(matches);
  });
});

describe("shown and checked model", () => {
  const catalog = toCatalog({ models: [smart, large, small], defaultModel: "large", current: small, isOverride: false });

  it("shows the selected record merged with its entry, else the catalogue's default", () => {
    expect(shownModel({ modelId: "dev-small" }, catalog)).toMatchObject({ modelId: "dev-small", alias: "small", isCurrent: true });
    expect(shownModel(null, catalog)).toBe(catalog.models[1]);
    expect(shownModel(null, { ...catalog, defaultModel: null })).toMatchObject({ modelId: "dev-small", isCurrent: true });
    expect(shownModel(null, null)).toBeNull();
  });

  it("sends the smart router as smart with an empty id and checks defaults only for a conversation not stored yet", () => {
    const picked = pickedRecord(smart, selectionKey(smart), null);
    expect(picked).toMatchObject({ modelId: "", alias: "smart", name: "Cadenzo Mode", supportsImage: true, defaultModel: "smart" });
    expect(isChecked(large, picked, true, "large")).toBe(true);
    expect(isChecked(large, picked, false, "large")).toBe(false);
    expect(isChecked(smart, picked, false, "large")).toBe(true);
    expect(isChecked(small, null, true, "")).toBe(false);
  });
});

describe("prices", () => {
  it.each([
    [0.15, "$0.15"],
    [2.5, "$2.5"],
    [15, "$15"],
    [0.0004, "$0"],
    [150.4, "$150"],
    [0, "free"],
    [0.005, "$0.005"],
  ])("%d per million reads %s", (value, label) => {
    expect(formatPrice(value)).toBe(label);
  });

  it("labels the smart router Variable and a model without a price with nothing", () => {
    const prices = parsePrices({ data: [{ id: "dev-large", pricing: { prompt: "0.0000025", completion: "0.00001" } }, { id: "bad", pricing: { prompt: "x" } }] });
    expect(priceLabel(large, prices)).toBe("$2.5 / $10");
    expect(priceLabel({ modelId: "bad" }, prices)).toBe("free / free");
    expect(priceLabel(smart, prices)).toBe("Variable");
    expect(priceLabel({ modelId: "openrouter/fusion" }, prices)).toBe("Variable");
    expect(priceLabel(small, prices)).toBeNull();
  });
});
