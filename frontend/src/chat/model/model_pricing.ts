import { useEffect, useState } from "react";

import type { ModelPrice } from "./model_rules";

// Public per-token prices, read by the page itself from the public model list.
export const kModelPricesBase = "https://openrouter.ai";
export const kPricesLifetimeMs = 1_800_000;

export interface PriceCache {
  prices: ReadonlyMap<string, ModelPrice>;
  filledAt: number | null;
  inFlight: Promise<void> | null;
  listeners: Set<() => void>;
}

export function createPriceCache(): PriceCache {
  return { prices: new Map(), filledAt: null, inFlight: null, listeners: new Set() };
}

export const priceCache = createPriceCache();

const perMillion = (value: unknown): number => {
  const n = typeof value === "string" || typeof value === "number" ? Number(value) : NaN;
  return Number.isFinite(n) && n > 0 ? n * 1_000_000 : 0;
};

export function parsePrices(body: unknown): Map<string, ModelPrice> {
  const prices = new Map<string, ModelPrice>();
  const data = (body as { data?: unknown } | null)?.data;
  if (!Array.isArray(data)) return prices;
  for (const item of data) {
    const { id, pricing } = (item ?? {}) as { id?: unknown; pricing?: { prompt?: unknown; completion?: unknown } };
    if (typeof id !== "string" || typeof pricing !== "object" || pricing === null) continue;
    prices.set(id, { inputPerMillion: perMillion(pricing.prompt), outputPerMillion: perMillion(pricing.completion) });
  }
  return prices;
}

export interface PricingDeps {
  fetch: typeof fetch;
  now(): number;
}

const liveDeps: PricingDeps = { fetch: (...args) => window.fetch(...args), now: () => Date.now() };

// Starts a download when the cache is empty or old, or joins the one under way. A
// failure keeps the old prices; the next picker to mount tries again.
export function refreshPrices(cache: PriceCache, deps: PricingDeps = liveDeps): Promise<void> {
  if (cache.inFlight) return cache.inFlight;
  if (cache.filledAt !== null && cache.prices.size > 0 && deps.now() - cache.filledAt < kPricesLifetimeMs) return Promise.resolve();
  cache.inFlight = (async () => {
    try {
      const reply = await deps.fetch(`${kModelPricesBase}/api/v1/models`);
      if (!reply.ok) throw new Error(`OpenRouter API error: ${reply.status}`);
      cache.prices = parsePrices(await reply.json());
      cache.filledAt = deps.now();
    } catch (error) {
      console.warn("[useModelPricing] failed to fetch pricing:", error);
    } finally {
      cache.inFlight = null;
      for (const listener of cache.listeners) listener();
    }
  })();
  return cache.inFlight;
}

export function useModelPricing(cache: PriceCache = priceCache, deps?: PricingDeps): ReadonlyMap<string, ModelPrice> {
  const [prices, setPrices] = useState(cache.prices);
  useEffect(() => {
    const listener = () => setPrices(cache.prices);
    cache.listeners.add(listener);
    void refreshPrices(cache, deps);
    return () => void cache.listeners.delete(listener);
  }, [cache, deps]);
  return prices;
}
