// How the model picker identifies, matches, groups and prices catalogue entries. The
// catalogue is the agent machine's; ids arrive in several spellings (with or without an
// account prefix, an alias, a display name), so every comparison goes through these.

export interface ModelEntry {
  modelId: string;
  alias?: string | null;
  name?: string | null;
  description?: string | null;
  provider?: string | null;
  supportsImage?: boolean;
  supportsVideo?: boolean;
  tier?: string | null;
  featured?: boolean;
  source?: string | null;
  isDefault?: boolean;
  isCurrent?: boolean;
  isOverride?: boolean;
  defaultModel?: string | null;
}

export interface ModelCatalog {
  models: ModelEntry[];
  current: ModelEntry | null;
  defaultModel: string | null;
  isOverride: boolean;
}

export const kSmartName = "Cadenzo Mode";
const kSmartProvider = "smart-router";
const kAccountSources = ["openai-codex", "xai-grok"];
const kFusionId = "openrouter/fusion";

const text = (value: unknown): string | null => (typeof value === "string" ? value : null);
const trimmed = (value: string | null | undefined): string => (value ?? "").trim();

function toEntry(value: unknown): ModelEntry | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  const entry: ModelEntry = { modelId: text(v.modelId) ?? "" };
  for (const key of ["alias", "name", "description", "provider", "tier", "source", "defaultModel"] as const) {
    const field = text(v[key]);
    if (field !== null) entry[key] = field;
  }
  for (const key of ["supportsImage", "supportsVideo", "featured", "isDefault", "isCurrent", "isOverride"] as const) {
    if (typeof v[key] === "boolean") entry[key] = v[key];
  }
  return entry;
}

// The catalogue as the backend answered it, with anything unreadable left out.
export function toCatalog(value: unknown): ModelCatalog {
  const v = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const models = Array.isArray(v.models) ? v.models.map(toEntry).filter((e): e is ModelEntry => e !== null) : [];
  return { models, current: toEntry(v.current), defaultModel: text(v.defaultModel), isOverride: v.isOverride === true };
}

export function toCurrentModel(value: unknown): ModelEntry {
  return toEntry(value) ?? { modelId: "" };
}

export const isSmart = (m: ModelEntry): boolean => m.provider === kSmartProvider;

// A run of repeated account or custom prefixes counts once.
export function normalizeId(id: string): string {
  return id.trim().replace(/^(openai-codex\/|xai-grok\/|custom\/)\1+/, "$1");
}

export const normalizedId = (m: ModelEntry): string => normalizeId(m.modelId ?? "");

// The id the backend is sent for this model.
export function selectionKey(m: ModelEntry): string {
  const id = normalizedId(m);
  if (id.includes("/")) return id;
  const alias = trimmed(m.alias);
  if (alias) return alias;
  if (id) return id;
  if (isSmart(m)) return "smart";
  return trimmed(m.name);
}

export function displayName(m: ModelEntry): string {
  const name = trimmed(m.name) || trimmed(m.alias);
  if (name) return name;
  const id = normalizedId(m);
  if (!id) return isSmart(m) ? kSmartName : "";
  return id.slice(id.lastIndexOf("/") + 1);
}

const lastSegment = (key: string) => key.slice(key.lastIndexOf("/") + 1);

export function lookup(models: readonly ModelEntry[], key: string): ModelEntry | null {
  const raw = key.trim();
  if (!raw) return null;
  const normal = normalizeId(raw);
  const segment = lastSegment(normal);
  const byKey = models.find((m) => {
    const k = selectionKey(m);
    return k !== "" && (k === normal || k === raw);
  });
  if (byKey) return byKey;
  return (
    models.find((m) => {
      const id = normalizedId(m);
      const alias = trimmed(m.alias);
      const name = trimmed(m.name);
      return (
        (id !== "" && (id === normal || id === raw)) ||
        (alias !== "" && (alias === raw || alias === normal || alias === segment)) ||
        (name !== "" && (name === raw || name === segment)) ||
        (isSmart(m) && (raw === "smart" || normal === "smart")) ||
        (id !== "" && (id.endsWith(`/${segment}`) || id === segment))
      );
    }) ?? null
  );
}

export function sameModel(a: ModelEntry | null, b: ModelEntry | null): boolean {
  if (!a || !b) return false;
  if (isSmart(a) && isSmart(b)) return true;
  const key = selectionKey(a);
  return key !== "" && key === selectionKey(b);
}

export function isAccountModel(m: ModelEntry): boolean {
  const id = normalizedId(m);
  return (
    m.tier === "oauth" ||
    kAccountSources.includes(m.provider ?? "") ||
    kAccountSources.includes(m.source ?? "") ||
    kAccountSources.some((source) => id.startsWith(`${source}/`))
  );
}

export function isCustomModel(m: ModelEntry): boolean {
  return isAccountModel(m) || m.tier === "custom" || m.source === "user" || normalizedId(m).startsWith("custom/");
}

export function isPersonalModel(m: ModelEntry): boolean {
  if (isSmart(m)) return false;
  return m.tier === "custom" || m.tier === "oauth" || ["user", ...kAccountSources].includes(m.source ?? "") || isCustomModel(m);
}

export function accountSource(m: ModelEntry): string {
  if (m.source === "xai-grok" || m.provider === "xai-grok") return "xai-grok";
  if (m.source === "openai-codex" || m.provider === "openai-codex") return "openai-codex";
  return trimmed(m.source) || trimmed(m.provider) || "openai-codex";
}

// ---- matching the conversation's current model against the catalogue ---------------

export function matchEntry(models: readonly ModelEntry[], record: ModelEntry): ModelEntry | null {
  return lookup(models, selectionKey(record)) ?? lookup(models, record.modelId) ?? (isSmart(record) ? (models.find(isSmart) ?? null) : null);
}

const present = <T,>(own: T | null | undefined, other: T | null | undefined): T | null | undefined =>
  own !== undefined && own !== null && own !== "" ? own : other;

// The current model R as the picker keeps it, completed from its catalogue entry E.
export function mergeCurrent(record: ModelEntry, entry: ModelEntry | null): ModelEntry {
  const modelId = normalizedId(record) || entry?.modelId || record.modelId;
  if (!entry) return { ...record, modelId, name: trimmed(record.name) || displayName(record) };
  const merged: ModelEntry = {
    ...record,
    modelId,
    name: trimmed(record.name) || trimmed(entry.name) || displayName(entry),
    supportsImage: isSmart(record) || isSmart(entry) ? true : Boolean(record.supportsImage || entry.supportsImage),
    supportsVideo: Boolean(record.supportsVideo || entry.supportsVideo),
  };
  for (const key of ["alias", "description", "tier", "source", "provider"] as const) {
    const value = present(record[key], entry[key]);
    if (value !== undefined && value !== null) merged[key] = value;
  }
  return merged;
}

// The selected record completed from a changed catalogue; the same object when nothing
// it shows changed.
export function enrich(selected: ModelEntry, models: readonly ModelEntry[]): ModelEntry {
  const entry = matchEntry(models, selected);
  if (!entry) return selected;
  const next: ModelEntry = { ...selected };
  for (const key of ["tier", "source", "name", "alias", "description"] as const) {
    if (!trimmed(next[key]) && trimmed(entry[key])) next[key] = entry[key] as string;
  }
  next.supportsImage = isSmart(entry) || isSmart(selected) ? true : Boolean(selected.supportsImage || entry.supportsImage);
  next.supportsVideo = Boolean(selected.supportsVideo || entry.supportsVideo);
  const changed = (["tier", "source", "name", "alias"] as const).some((key) => next[key] !== selected[key]);
  return changed ? next : selected;
}

// What the trigger and the check marks show.
export function shownModel(selected: ModelEntry | null, catalog: ModelCatalog | null): ModelEntry | null {
  if (selected) {
    const entry = catalog ? matchEntry(catalog.models, selected) : null;
    if (entry) {
      const shown: ModelEntry = {
        ...entry,
        modelId: normalizedId(selected) || entry.modelId,
        name: trimmed(selected.name) || trimmed(entry.name) || displayName(entry),
        isCurrent: true,
        supportsImage: isSmart(entry) ? true : Boolean(selected.supportsImage || entry.supportsImage),
        supportsVideo: Boolean(selected.supportsVideo || entry.supportsVideo),
      };
      if (selected.isDefault !== undefined) shown.isDefault = selected.isDefault;
      for (const key of ["alias", "description", "tier", "source"] as const) {
        const value = present(selected[key], entry[key]);
        if (value !== undefined && value !== null) shown[key] = value;
      }
      return shown;
    }
    return {
      modelId: normalizedId(selected),
      name: trimmed(selected.name) || displayName(selected),
      provider: selected.provider ?? null,
      description: selected.description ?? null,
      supportsImage: isSmart(selected) ? true : Boolean(selected.supportsImage),
      supportsVideo: Boolean(selected.supportsVideo),
      tier: selected.tier ?? null,
      source: selected.source ?? null,
      featured: false,
      isDefault: Boolean(selected.isDefault),
      isCurrent: true,
    };
  }
  if (!catalog) return null;
  const byDefault = trimmed(catalog.defaultModel) ? lookup(catalog.models, catalog.defaultModel ?? "") : null;
  if (byDefault) return byDefault;
  if (catalog.current) {
    const current = { ...catalog.current, isOverride: catalog.isOverride, defaultModel: catalog.defaultModel };
    return shownModel(mergeCurrent(current, matchEntry(catalog.models, current)), catalog);
  }
  return catalog.models.find(isSmart) ?? catalog.models[0] ?? null;
}

// The record a pick makes of entry E before the service confirms it.
export function pickedRecord(entry: ModelEntry, key: string, defaultModel: string | null): ModelEntry {
  const smart = isSmart(entry);
  const record: ModelEntry = {
    ...entry,
    modelId: entry.modelId || (smart ? "" : key),
    supportsImage: smart ? true : Boolean(entry.supportsImage),
    isOverride: true,
    defaultModel: trimmed(defaultModel) || key,
  };
  const alias = entry.alias ?? (smart ? "smart" : null);
  if (alias !== null) record.alias = alias;
  const name = trimmed(entry.name) || trimmed(entry.alias) || (smart ? kSmartName : "");
  if (name) record.name = name;
  return record;
}

// Rows checked as current: the selected model, and for a conversation that exists only
// here also the catalogue's default.
export function isChecked(row: ModelEntry, selected: ModelEntry | null, ephemeral: boolean, defaultModel: string | null): boolean {
  if (sameModel(row, selected)) return true;
  if (!ephemeral) return false;
  const fallback = trimmed(defaultModel);
  if (!fallback) return isSmart(row) || row.isDefault === true;
  return selectionKey(row) === fallback || row.modelId === fallback || row.alias === fallback;
}

// ---- grouping and search ---------------------------------------------------------------

export interface TierGroup {
  // "premium", "standard", "budget", or "other" for featured entries of any other tier.
  tier: string;
  entries: ModelEntry[];
}

export interface AccountGroup {
  source: string;
  entries: ModelEntry[];
}

export interface GroupedCatalog {
  smart: ModelEntry[];
  ownKeys: ModelEntry[];
  accounts: AccountGroup[];
  featured: TierGroup[];
  more: TierGroup[];
}

const kTiers = ["premium", "standard", "budget"];

function byTier(entries: readonly ModelEntry[]): TierGroup[] {
  const groups = kTiers.map((tier) => ({ tier, entries: entries.filter((e) => e.tier === tier) }));
  groups.push({ tier: "other", entries: entries.filter((e) => !kTiers.includes(e.tier ?? "")) });
  return groups.filter((group) => group.entries.length > 0);
}

export function groupCatalog(models: readonly ModelEntry[]): GroupedCatalog {
  const smart = models.filter(isSmart);
  const personal = models.filter(isPersonalModel);
  const rest = models.filter((m) => !isSmart(m) && !isPersonalModel(m));
  const accounts: AccountGroup[] = [];
  for (const entry of personal.filter(isAccountModel)) {
    const source = accountSource(entry);
    const group = accounts.find((g) => g.source === source);
    if (group) group.entries.push(entry);
    else accounts.push({ source, entries: [entry] });
  }
  return {
    smart,
    ownKeys: personal.filter((m) => !isAccountModel(m)),
    accounts,
    featured: byTier(rest.filter((m) => m.featured === true)),
    more: byTier(rest.filter((m) => m.featured !== true)),
  };
}

export function matchesSearch(m: ModelEntry, search: string): boolean {
  const query = search.trim().toLowerCase();
  if (!query) return true;
  const fields = [m.modelId, selectionKey(m), m.alias, m.name, m.provider];
  if (fields.some((field) => (field ?? "").toLowerCase().includes(query))) return true;
  return isSmart(m) && kSmartName.toLowerCase().includes(query);
}

// ---- prices ------------------------------------------------------------------------------

export interface ModelPrice {
  inputPerMillion: number;
  outputPerMillion: number;
}

const stripZeros = (value: string) => value.replace(/0+$/, "").replace(/\.$/, "");

// Dollars per million tokens, short.
export function formatPrice(perMillion: number): string {
  if (!(perMillion > 0)) return "free";
  if (perMillion >= 100) return `$${Math.round(perMillion)}`;
  if (perMillion >= 1) return `$${perMillion.toFixed(1).replace(/\.0$/, "")}`;
  if (perMillion >= 0.01) return `$${stripZeros(perMillion.toFixed(2))}`;
  return `$${stripZeros(perMillion.toFixed(3))}`;
}

export const kVariablePrice = "Variable";

export function priceLabel(m: ModelEntry, prices: ReadonlyMap<string, ModelPrice>): string | null {
  if (isSmart(m) || m.modelId === kFusionId) return kVariablePrice;
  const price = prices.get(m.modelId) ?? prices.get(selectionKey(m));
  if (!price) return null;
  return `${formatPrice(price.inputPerMillion)} / ${formatPrice(price.outputPerMillion)}`;
}
