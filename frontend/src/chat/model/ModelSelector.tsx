import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { commands } from "../../backend/commands";
import { formatModelPickerError } from "../../backend/errors";
import { useI18n } from "../../i18n";
import { CheckIcon, ChevronDownIcon, ImageIcon, KeyIcon, VideoIcon } from "../../ui/icons";
import { Field, Spinner } from "../../ui/primitives";
import { ByokGuideDialog } from "./ByokGuideDialog";
import { kEphemeralCatalogKey, modelCatalogStore, useModelCatalog, type ModelCatalogStore } from "./model_catalog_store";
import { priceCache, useModelPricing, type PriceCache } from "./model_pricing";
import {
  displayName,
  enrich,
  groupCatalog,
  isAccountModel,
  isChecked,
  isCustomModel,
  isSmart,
  lookup,
  matchEntry,
  matchesSearch,
  mergeCurrent,
  pickedRecord,
  priceLabel,
  selectionKey,
  shownModel,
  toCurrentModel,
  kVariablePrice,
  type ModelEntry,
  type TierGroup,
} from "./model_rules";
import "./model_selector.css";

export interface ModelSelectorCommands {
  get(threadId: string): Promise<unknown>;
  set(threadId: string, model: string): Promise<unknown>;
}

const liveCommands: ModelSelectorCommands = {
  get: (threadId) => commands.chatModelGet({ threadId }),
  set: (threadId, model) => commands.chatModelSet({ threadId, model }),
};

export interface ModelSelectorProps {
  threadId: string;
  disabled: boolean;
  ephemeral: boolean;
  onModelChange: (model: string) => void;
  store?: ModelCatalogStore;
  prices?: PriceCache;
  backend?: ModelSelectorCommands;
}

// The composer's model picker: which model the agent uses for this conversation, the
// catalogue to choose from, and the guide to bringing one's own key.
export function ModelSelector({ threadId, disabled, ephemeral, onModelChange, store = modelCatalogStore, prices: cache = priceCache, backend = liveCommands }: ModelSelectorProps) {
  const { t } = useI18n();
  const catalog = useModelCatalog((s) => s.catalog.data, store);
  const isFetching = useModelCatalog((s) => s.isFetching, store);
  const storeError = useModelCatalog((s) => s.error, store);
  const lastSelected = useModelCatalog((s) => s.lastSelectedModel, store);
  const prices = useModelPricing(cache);
  const [selected, setSelected] = useState<ModelEntry | null>(null);
  const [loadingCurrent, setLoadingCurrent] = useState(false);
  const [open, setOpen] = useState(false);
  const [switching, setSwitching] = useState(false);
  const [search, setSearch] = useState("");
  const [pickError, setPickError] = useState<string | null>(null);
  const [showMore, setShowMore] = useState(false);
  const [collapsed, setCollapsed] = useState<string[]>([]);
  const [guideOpen, setGuideOpen] = useState(false);
  const root = useRef<HTMLDivElement | null>(null);
  const latest = useRef({ onModelChange, threadId });
  latest.current = { onModelChange, threadId };
  const catalogKey = ephemeral ? kEphemeralCatalogKey : threadId;

  const report = useCallback(
    (key: string) => {
      if (!key) return;
      latest.current.onModelChange(key);
      store.getState().setLastSelectedModel(key);
    },
    [store],
  );

  // 1. The window's catalogue, fetched once for all pickers.
  useEffect(() => {
    const state = store.getState();
    if (!state.catalog.data && !state.isFetching) void state.fetchCatalog(catalogKey);
  }, [store, catalogKey]);

  // 2. A stored conversation's current model, read again when the conversation changes.
  useEffect(() => {
    if (ephemeral || !threadId) return;
    let live = true;
    setLoadingCurrent(true);
    setSelected(null);
    backend.get(threadId).then(
      (answer) => {
        if (!live) return;
        const record = toCurrentModel(answer);
        const models = store.getState().catalog.data?.models ?? [];
        const next = mergeCurrent(record, matchEntry(models, record));
        setSelected(next);
        setPickError(null);
        report(selectionKey(next));
      },
      (error: unknown) => {
        if (!live) return;
        setPickError(formatModelPickerError(error));
        setSelected(null);
      },
    ).finally(() => live && setLoadingCurrent(false));
    return () => {
      live = false;
    };
  }, [threadId, ephemeral, backend, store, report]);

  // 3. A conversation that exists only here takes the remembered model when it is still offered.
  useEffect(() => {
    if (!ephemeral || selected || !catalog || !lastSelected) return;
    const entry = lookup(catalog.models, lastSelected);
    if (!entry) return;
    const next = mergeCurrent(entry, entry);
    setSelected(next);
    report(selectionKey(next));
  }, [ephemeral, selected, catalog, lastSelected, report]);

  // 4. A catalogue that arrived after the current model completes the record.
  useEffect(() => {
    if (!catalog) return;
    setSelected((old) => (old ? enrich(old, catalog.models) : old));
  }, [catalog, selected?.modelId, selected?.alias, selected?.provider]);

  // The popover closes on a press outside it and on Escape.
  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const shown = useMemo(() => shownModel(selected, catalog), [selected, catalog]);
  const grouped = useMemo(() => groupCatalog(catalog?.models ?? []), [catalog]);
  const catalogError = storeError === null || storeError === undefined ? null : formatModelPickerError(storeError);

  const pick = async (entry: ModelEntry) => {
    if (switching) return;
    setSwitching(true);
    setPickError(null);
    const key = selectionKey(entry);
    if (!key) {
      setPickError("model entry has no alias or modelId");
      setSwitching(false);
      return;
    }
    setSelected(pickedRecord(entry, key, catalog?.defaultModel ?? null));
    report(key);
    setOpen(false);
    if (ephemeral || !threadId) {
      setSwitching(false);
      return;
    }
    console.info("[ModelSelector] switching", { threadId, rowAlias: entry.alias, rowModelId: entry.modelId, send: key });
    try {
      await backend.set(threadId, key);
      await store.getState().fetchCatalog(catalogKey, true);
      const fresh = store.getState().catalog.data;
      const found = fresh ? (lookup(fresh.models, key) ?? lookup(fresh.models, entry.modelId) ?? (isSmart(entry) ? (fresh.models.find(isSmart) ?? null) : null)) : null;
      if (found && latest.current.threadId === threadId) {
        setSelected({ ...mergeCurrent(found, found), defaultModel: fresh?.defaultModel || selectionKey(found) });
      }
    } catch (error) {
      setPickError(formatModelPickerError(error));
    } finally {
      setSwitching(false);
    }
  };

  const title = (m: ModelEntry) => (isSmart(m) ? t("model.smartRouting") : displayName(m) || m.modelId || selectionKey(m));

  const row = (m: ModelEntry, account = false) => {
    const checked = isChecked(m, selected, ephemeral, catalog?.defaultModel ?? null);
    const price = account ? null : priceLabel(m, prices);
    return (
      <li
        key={`${selectionKey(m)}:${m.modelId}`}
        role="option"
        aria-selected={checked}
        aria-disabled={switching}
        tabIndex={0}
        className="model-row"
        data-key={selectionKey(m)}
        onClick={() => void pick(m)}
        onKeyDown={(event) => {
          if (event.key === "Enter" || event.key === " ") {
            event.preventDefault();
            void pick(m);
          }
        }}
      >
        <span className="model-row__text">
          <span className="model-row__title">{title(m)}</span>
          {!account && isSmart(m) && <span className="model-row__sub">{t("model.smartRoutingDesc")}</span>}
        </span>
        {!account && m.isDefault && <span className="model-chip">{t("model.default")}</span>}
        {!account && (m.tier === "oauth" ? <span className="model-chip">{t("model.oauth")}</span> : (m.tier === "custom" || m.source === "user") && <span className="model-chip">{t("model.custom")}</span>)}
        {!account && m.supportsVideo && (
          <span title={t("model.supportsVideo")} aria-label={t("model.supportsVideo")}>
            <VideoIcon size={14} />
          </span>
        )}
        {m.supportsImage && (
          <span title={t("model.supportsImage")} aria-label={t("model.supportsImage")}>
            <ImageIcon size={14} />
          </span>
        )}
        {price !== null && (
          <span className="model-row__price" title={t(price === kVariablePrice ? "model.pricingVariableTooltip" : "model.pricingTooltip")}>
            {price}
          </span>
        )}
        {checked && (
          <span className="model-row__check">
            <CheckIcon size={14} />
          </span>
        )}
      </li>
    );
  };

  const tierGroups = (groups: TierGroup[]) =>
    groups.map((group) => (
      <li key={group.tier} role="presentation" className="model-group">
        <span className="model-group__title">{t(`model.tier.${group.tier === "other" ? "standard" : group.tier}`)}</span>
        <ul role="group">{group.entries.map((m) => row(m))}</ul>
      </li>
    ));

  const list = () => {
    if (!catalog) {
      return catalogError !== null ? (
        <div className="model-popover__state" role="alert">
          <span>{catalogError}</span>
          <button type="button" className="btn btn--secondary btn--sm" onClick={() => void store.getState().fetchCatalog(catalogKey, true)}>
            {t("model.retry")}
          </button>
        </div>
      ) : (
        <div className="model-popover__state">
          <Spinner size={14} />
          <span>{t("model.loading")}</span>
        </div>
      );
    }
    if (search.trim()) {
      const found = catalog.models.filter((m) => matchesSearch(m, search));
      return found.length === 0 ? (
        <p className="model-popover__state">{t("model.empty")}</p>
      ) : (
        <ul role="listbox" aria-label={t("model.placeholder")} className="model-list">
          {found.map((m) => row(m))}
        </ul>
      );
    }
    const personal = grouped.ownKeys.length > 0 || grouped.accounts.length > 0;
    return (
      <ul role="listbox" aria-label={t("model.placeholder")} className="model-list">
        {grouped.smart.map((m) => row(m))}
        {personal && (
          <li role="presentation" className="model-group">
            <span className="model-group__title">{t("model.tier.personalKeys")}</span>
            <ul role="group">
              {grouped.ownKeys.map((m) => row(m))}
              {grouped.accounts.map((group) => {
                const folded = collapsed.includes(group.source);
                return (
                  <li key={group.source} role="presentation" className="model-group model-group--account">
                    <button
                      type="button"
                      className="model-group__toggle"
                      aria-expanded={!folded}
                      onClick={() => setCollapsed((old) => (folded ? old.filter((s) => s !== group.source) : [...old, group.source]))}
                    >
                      {t(group.source === "xai-grok" ? "model.oauthSource.grok" : "model.oauthSource.chatgpt")}
                    </button>
                    {!folded && <ul role="group">{group.entries.map((m) => row(m, true))}</ul>}
                  </li>
                );
              })}
            </ul>
          </li>
        )}
        {tierGroups(grouped.featured)}
        {grouped.more.length > 0 && (
          <li role="presentation">
            <button type="button" className="model-group__toggle" aria-expanded={showMore} onClick={() => setShowMore((v) => !v)}>
              {t(showMore ? "model.hideMore" : "model.showMore")}
            </button>
          </li>
        )}
        {showMore && tierGroups(grouped.more)}
      </ul>
    );
  };

  if (!shown && !ephemeral) {
    return loadingCurrent || isFetching ? <Spinner size={12} /> : null;
  }
  const label = shown ? (isSmart(shown) ? t("model.smartRouting") : displayName(shown) || shown.modelId || t("model.placeholder")) : t("model.placeholder");

  return (
    <div className="model-selector" ref={root}>
      <button
        type="button"
        className="model-selector__trigger"
        data-onboarding="model-selector"
        title={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        disabled={disabled || switching}
        onClick={() => setOpen((v) => !v)}
      >
        <span className="model-selector__label">{label}</span>
        {shown && isCustomModel(shown) && <span className="model-chip">{t(isAccountModel(shown) ? "model.oauth" : "model.custom")}</span>}
        <ChevronDownIcon size={12} />
      </button>
      {open && (
        <div className="model-popover">
          <Field
            autoFocus
            value={search}
            aria-label={t("model.searchPlaceholder")}
            placeholder={t("model.searchPlaceholder")}
            onChange={(event) => setSearch(event.target.value)}
          />
          <div className="model-popover__list">{list()}</div>
          {pickError !== null && (
            <p className="model-popover__error" role="alert">
              {pickError}
            </p>
          )}
          <button
            type="button"
            className="model-popover__guide"
            onClick={() => {
              setOpen(false);
              setGuideOpen(true);
            }}
          >
            <KeyIcon size={14} />
            {t("byok.guide.cta")}
          </button>
        </div>
      )}
      {pickError !== null && !open && (
        <span className="model-selector__error" role="alert">
          {pickError}
        </span>
      )}
      {guideOpen && <ByokGuideDialog onClose={() => setGuideOpen(false)} />}
    </div>
  );
}
