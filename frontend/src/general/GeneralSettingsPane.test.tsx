import { act, fireEvent, render, screen, within } from "@testing-library/react";

import type { BinaryInfo, SettingsView } from "../backend/records";
import { I18nProvider, translate } from "../i18n";
import { createLiftoffStore } from "../onboarding/liftoff_store";
import { deferred, mockBackend } from "../test/mock_backend";
import { GeneralSettingsPane } from "./GeneralSettingsPane";

const en = (key: string) => translate("en", key);
const managed: BinaryInfo = { path: "/data/bin/kestrelon", label: "", managed: true, exists: true, version: "kestrelon 0.5.48", is_active: false };
const custom: BinaryInfo = { path: "/opt/k/kestrelon", label: "nightly", managed: false, exists: true, version: null, is_active: true };

async function setUp(answers: Record<string, (args: unknown) => Promise<unknown>>, view: SettingsView) {
  const backend = mockBackend({ settings_get: async () => view, ...answers });
  const liftoff = createLiftoffStore();
  render(
    <I18nProvider>
      <GeneralSettingsPane api={backend.api} liftoff={liftoff} />
    </I18nProvider>,
  );
  await act(async () => new Promise((r) => setTimeout(r, 0)));
  return { ...backend, liftoff };
}

const row = (name: string) => screen.getByText(name).closest("li") as HTMLElement;

describe("GeneralSettingsPane binaries", () => {
  it("names each binary, marks the active and missing ones and offers Use this where it can", async () => {
    await setUp({}, { managed_path: managed.path, active_path: custom.path, binaries: [{ ...managed, exists: false }, custom, { ...custom, label: "", path: "/x/k", is_active: false }] });
    const downloaded = within(row(en("settings.managed")));
    expect(downloaded.getByText(en("settings.missing"))).toBeInTheDocument();
    expect(downloaded.queryByRole("button")).toBeNull();
    const nightly = within(row("nightly"));
    expect(nightly.getByText(en("settings.active"))).toBeInTheDocument();
    expect(nightly.queryByRole("button", { name: /Use this/ })).toBeNull();
    expect(nightly.getByRole("button", { name: `${en("settings.remove")}: nightly` })).toBeInTheDocument();
    expect(screen.getAllByText("/x/k")).toHaveLength(2);
  });

  it("uses the managed binary by null and a registered one by path, reading again after each", async () => {
    const { bridge, names } = await setUp(
      { settings_set_active: async () => null, settings_remove_binary: async () => null },
      { managed_path: managed.path, active_path: null, binaries: [managed, { ...custom, is_active: false }] },
    );
    await act(async () => fireEvent.click(screen.getByRole("button", { name: `${en("settings.use")}: ${en("settings.managed")}` })));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: `${en("settings.use")}: nightly` })));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: `${en("settings.remove")}: nightly` })));
    expect(bridge.calls.filter((c) => c.name !== "settings_get")).toEqual([
      { name: "settings_set_active", args: { path: null } },
      { name: "settings_set_active", args: { path: "/opt/k/kestrelon" } },
      { name: "settings_remove_binary", args: { path: "/opt/k/kestrelon" } },
    ]);
    expect(names().filter((n) => n === "settings_get")).toHaveLength(4);
  });

  it("adds a binary with the trimmed path and label, browsing fills the path", async () => {
    const add = deferred<null>();
    const { bridge } = await setUp(
      { settings_pick_binary: async () => "/picked/kestrelon", settings_add_binary: () => add.promise },
      { managed_path: managed.path, active_path: null, binaries: [managed] },
    );
    const addButton = screen.getByRole("button", { name: en("settings.add") });
    expect(addButton).toBeDisabled();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: en("settings.browse") })));
    const pathField = screen.getByLabelText(en("settings.pathPlaceholder"));
    expect(pathField).toHaveValue("/picked/kestrelon");
    fireEvent.change(pathField, { target: { value: "  /opt/k2  " } });
    fireEvent.change(screen.getByLabelText(en("settings.labelPlaceholder")), { target: { value: " beta " } });
    fireEvent.click(addButton);
    expect(addButton).toBeDisabled();
    await act(async () => add.resolve(null));
    expect(bridge.calls.find((c) => c.name === "settings_add_binary")?.args).toEqual({ path: "/opt/k2", label: "beta" });
    expect(pathField).toHaveValue("");
  });

  it("keeps the fields after a failed add", async () => {
    await setUp({ settings_add_binary: async () => Promise.reject("bad path") }, { managed_path: managed.path, active_path: null, binaries: [managed] });
    fireEvent.change(screen.getByLabelText(en("settings.pathPlaceholder")), { target: { value: "/nope" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: en("settings.add") })));
    expect(screen.getByLabelText(en("settings.pathPlaceholder"))).toHaveValue("/nope");
    expect(screen.getByRole("button", { name: en("settings.add") })).toBeEnabled();
  });
});

describe("GeneralSettingsPane guide and diagnostic log", () => {
  const view = { managed_path: managed.path, active_path: null, binaries: [managed] };

  it("replays the first-run guide", async () => {
    const { liftoff } = await setUp({}, view);
    fireEvent.click(screen.getByRole("button", { name: en("settings.liftoff.replay") }));
    expect(liftoff.getState().open).toBe(true);
  });

  it.each([
    ["the log's path", async () => "/data/chat-debug/session.jsonl", "/data/chat-debug/session.jsonl"],
    ["the hint before any chat", async () => Promise.reject("no chat-debug log yet"), en("settings.debugLog.empty")],
    ["another failure's text", async () => Promise.reject("permission denied"), "permission denied"],
  ])("reveal shows %s", async (_, answer, shown) => {
    await setUp({ chat_debug_reveal: answer }, view);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: en("settings.debugLog.reveal") })));
    expect(screen.getByRole("status")).toHaveTextContent(shown);
  });
});
