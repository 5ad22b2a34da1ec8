import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { I18nProvider, translate } from "../../i18n";
import { createModelCatalogStore, kLastModelKey } from "./model_catalog_store";
import { createPriceCache } from "./model_pricing";
import { ModelSelector, type ModelSelectorCommands } from "./ModelSelector";

const en = (key: string) => translate("en", key);

const models = [
  { modelId: "smart-router", alias: "auto", name: "Auto", provider: "smart-router", tier: "standard", featured: true, supportsImage: true },
  { modelId: "dev-large", alias: "large", name: "Dev Large", provider: "devservice", tier: "premium", featured: true },
  { modelId: "dev-small", alias: "small", name: "Dev Small", provider: "devservice", tier: "budget", featured: false },
];
const catalogue = { models, defaultModel: "smart-router", current: models[0], isOverride: false };

function memoryStorage(seed: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(seed));
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    getItem: (k) => map.get(k) ?? null,
    key: (i) => [...map.keys()][i] ?? null,
    removeItem: (k) => void map.delete(k),
    setItem: (k, v) => void map.set(k, v),
  };
}

function setUp({ ephemeral = false, list = vi.fn(async () => catalogue), backend = {}, storage = memoryStorage(), now = () => 1_000 } = {} as {
  ephemeral?: boolean;
  list?: (threadId: string) => Promise<unknown>;
  backend?: Partial<ModelSelectorCommands>;
  storage?: Storage;
  now?: () => number;
}) {
  const store = createModelCatalogStore({ list, now, storage: () => storage });
  const prices = createPriceCache();
  prices.filledAt = Date.now();
  prices.prices = new Map([["dev-large", { inputPerMillion: 2.5, outputPerMillion: 10 }]]);
  let current = "smart-router";
  const commands: ModelSelectorCommands = {
    get: vi.fn(async () => models.find((m) => m.modelId === current)),
    set: vi.fn(async (_thread: string, model: string) => {
      current = models.find((m) => m.alias === model || m.modelId === model)?.modelId ?? current;
    }),
    ...backend,
  };
  const onModelChange = vi.fn();
  render(
    <I18nProvider>
      <ModelSelector threadId="t-1" disabled={false} ephemeral={ephemeral} onModelChange={onModelChange} store={store} prices={prices} backend={commands} />
    </I18nProvider>,
  );
  return { store, commands, onModelChange, list, storage };
}

const trigger = () => screen.getByRole("button", { expanded: false });

describe("ModelSelector", () => {
  it("shows the conversation's model, groups the catalogue and switches on a pick", async () => {
    const { commands, onModelChange, list, storage } = setUp();
    await waitFor(() => expect(trigger()).toHaveTextContent(en("model.smartRouting")));
    expect(onModelChange).toHaveBeenLastCalledWith("auto");
    fireEvent.click(trigger());
    const listbox = screen.getByRole("listbox");
    expect(within(listbox).getByText("$2.5 / $10")).toBeInTheDocument();
    expect(within(listbox).queryByText("Dev Small")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: en("model.showMore") }));
    fireEvent.click(within(listbox).getByText("Dev Large"));
    await waitFor(() => expect(commands.set).toHaveBeenCalledWith("t-1", "large"));
    expect(onModelChange).toHaveBeenLastCalledWith("large");
    await waitFor(() => expect(list).toHaveBeenCalledTimes(2));
    expect(trigger()).toHaveTextContent("Dev Large");
    expect(JSON.parse(storage.getItem(kLastModelKey)!)).toEqual({ state: { lastSelectedModel: "large" }, version: 1 });
  });

  it("filters by search and says when nothing matches", async () => {
    setUp();
    await waitFor(() => expect(trigger()).toHaveTextContent(en("model.smartRouting")));
    fireEvent.click(trigger());
    const search = screen.getByRole("textbox", { name: en("model.searchPlaceholder") });
    fireEvent.change(search, { target: { value: "cadenzo" } });
    expect(screen.getAllByRole("option").map((o) => o.getAttribute("data-key"))).toEqual(["auto"]);
    fireEvent.change(search, { target: { value: "nothing like it" } });
    expect(screen.getByText(en("model.empty"))).toBeInTheDocument();
  });

  it("keeps the picked model and shows the error when the switch is refused", async () => {
    const { onModelChange } = setUp({ backend: { set: vi.fn(async () => Promise.reject({ kind: "server", status: 400, detail: "unknown model" })) } });
    await waitFor(() => expect(trigger()).toHaveTextContent(en("model.smartRouting")));
    fireEvent.click(trigger());
    fireEvent.click(screen.getByText("Dev Large"));
    expect(await screen.findByRole("alert")).toHaveTextContent("server 400: unknown model");
    expect(trigger()).toHaveTextContent("Dev Large");
    expect(onModelChange).toHaveBeenLastCalledWith("large");
  });

  it("reads Model when the current model names itself neither by name nor id", async () => {
    const nameless = { modelId: "", name: "" };
    setUp({ list: vi.fn(async () => ({ ...catalogue, current: nameless })), backend: { get: vi.fn(async () => nameless) } });
    await waitFor(() => expect(trigger()).toHaveTextContent(en("model.placeholder")));
    expect(trigger()).toHaveAttribute("title", en("model.placeholder"));
  });

  it("offers Retry when the catalogue cannot be read", async () => {
    let fail = true;
    setUp({ ephemeral: true, list: vi.fn(async () => (fail ? Promise.reject("no agent machine") : catalogue)) });
    fireEvent.click(await screen.findByRole("button", { name: en("model.placeholder") }));
    expect(await screen.findByRole("alert")).toHaveTextContent("no agent machine");
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: en("model.retry") }));
    expect(await screen.findByRole("listbox")).toBeInTheDocument();
  });

  it.each([
    ["a remembered model still offered is selected and reported", "small", "small"],
    ["a remembered model that is gone selects nothing", "gone", null],
  ])("for a conversation not stored yet, %s", async (_, remembered, reported) => {
    const storage = memoryStorage({ [kLastModelKey]: JSON.stringify({ state: { lastSelectedModel: remembered }, version: 1 }) });
    const { onModelChange, commands } = setUp({ ephemeral: true, storage });
    await waitFor(() => expect(screen.getByRole("button", { expanded: false })).not.toHaveTextContent(en("model.placeholder")));
    await act(async () => {});
    expect(commands.get).not.toHaveBeenCalled();
    if (reported === null) expect(onModelChange).not.toHaveBeenCalled();
    else expect(onModelChange).toHaveBeenCalledWith(reported);
  });

  it("opens the own-key guide from the popover", async () => {
    setUp();
    await waitFor(() => expect(trigger()).toHaveTextContent(en("model.smartRouting")));
    fireEvent.click(trigger());
    fireEvent.click(screen.getByRole("button", { name: en("byok.guide.cta") }));
    expect(screen.getByRole("dialog", { name: en("byok.guide.title") })).toHaveTextContent(en("byok.guide.secureNote"));
    fireEvent.click(screen.getByRole("button", { name: en("account.close") }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("the catalogue store", () => {
  it("collapses overlapping fetches and keeps a fresh catalogue unless forced", async () => {
    let now = 0;
    const list = vi.fn(async () => catalogue);
    const store = createModelCatalogStore({ list, now: () => now, storage: () => memoryStorage() });
    await Promise.all([store.getState().fetchCatalog("t"), store.getState().fetchCatalog("t", true)]);
    expect(list).toHaveBeenCalledTimes(1);
    now = 299_999;
    await store.getState().fetchCatalog("t");
    expect(list).toHaveBeenCalledTimes(1);
    now = 300_000;
    await store.getState().fetchCatalog("t");
    expect(list).toHaveBeenCalledTimes(2);
    list.mockRejectedValueOnce("down");
    await store.getState().fetchCatalog("t", true);
    expect(store.getState().catalog.data?.models).toHaveLength(3);
    expect(store.getState().error).toBe("down");
  });

  it("reads a remembered model that is not a text as none", () => {
    const storage = memoryStorage({ [kLastModelKey]: JSON.stringify({ state: { lastSelectedModel: 42 }, version: 1 }) });
    const store = createModelCatalogStore({ list: async () => catalogue, now: () => 0, storage: () => storage });
    expect(store.getState().lastSelectedModel).toBeNull();
  });
});
