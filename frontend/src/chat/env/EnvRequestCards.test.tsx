import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { I18nProvider, translate } from "../../i18n";
import { createToastQueue } from "../../ui/toast_queue";
import type { ChatAction } from "../store/types";
import { EnvRequestCards } from "./EnvRequestCards";
import { kEnvFieldsPerPage } from "./env_fields";
import { EnvRequestProvider, type EnvRequestCommands } from "./env_request_context";

const en = (key: string, values?: Record<string, string | number>) => translate("en", key, values);

function request(envVars: unknown[], status = "pending"): ChatAction {
  return { action_id: "act-1", action: "env_input", title: "", description: "The model needs a key.", payload: { env_vars: envVars } as ChatAction["payload"], require_signature: false, status };
}

function setUp(action: ChatAction, overrides: Partial<EnvRequestCommands> = {}) {
  const commands: EnvRequestCommands = {
    envGet: vi.fn(async () => ({ env_vars: [] })),
    envPut: vi.fn(async (values: Record<string, string>) => ({ status: "ok", updated_keys: Object.keys(values) })),
    actionResult: vi.fn(async () => null),
    ...overrides,
  };
  const toasts = createToastQueue();
  const statusChanged = vi.fn();
  render(
    <I18nProvider>
      <EnvRequestProvider value={{ threadId: "t-1", actionStatusChanged: statusChanged, commands, toasts }}>
        <EnvRequestCards actions={[action, { ...action, action_id: "other", action: "sign_tx" }]} />
      </EnvRequestProvider>
    </I18nProvider>,
  );
  const titles = () => toasts.getState().toasts.map((toast) => [toast.status, toast.title]);
  return { commands, statusChanged, titles };
}

// Open, and the status query answered: Save is enabled once the fields are drawn.
const openDialog = async () => {
  fireEvent.click(screen.getByRole("button", { name: en("byok.card.configure") }));
  const saveButton = await screen.findByRole("button", { name: en("byok.env.save") });
  await waitFor(() => expect(saveButton).toBeEnabled());
};
const save = () => fireEvent.click(screen.getByRole("button", { name: en("byok.env.save") }));

describe("the environment request card", () => {
  it.each<[unknown[], string, string, boolean]>([
    [[], "pending", en("byok.card.nVars", { count: 0 }), true],
    [[{ key: "A" }], "completed", en("byok.card.oneVar"), false],
    [[{ key: "A" }, { key: "B" }], "executing", en("byok.card.nVars", { count: 2 }), false],
    [[{ key: "A" }], "queued", en("byok.card.oneVar"), false],
  ])("with %j and status %s reads %s", (vars, status, count, configurable) => {
    setUp(request(vars, status));
    expect(screen.getAllByText(en("byok.env.title"))).toHaveLength(1);
    expect(screen.getByText(count)).toBeInTheDocument();
    const label = { pending: "byok.card.pending", completed: "byok.card.configured", executing: "byok.card.saving" }[status];
    expect(document.querySelector(".env-card__badge")).toHaveTextContent(label ? en(label) : status);
    expect(screen.queryByRole("button", { name: en("byok.card.configure") }) !== null).toBe(configurable);
  });
});

describe("the environment dialog", () => {
  it("completes without storing when every required value is already set", async () => {
    const { commands, statusChanged, titles } = setUp(request([{ key: "API_KEY", required: true }, { key: "ORG", label: "Organisation" }]), {
      envGet: vi.fn(async () => ({ env_vars: [{ key: "API_KEY", set: true, masked_value: "sk-…9f" }, { key: "ORG", set: false, masked_value: null }] })),
    });
    await openDialog();
    expect(commands.envGet).toHaveBeenCalledWith("API_KEY,ORG");
    expect(screen.getByLabelText(/API_KEY/)).toHaveAttribute("placeholder", "sk-…9f");
    expect(screen.getByLabelText(/Organisation/)).toHaveAttribute("type", "password");
    save();
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(commands.envPut).not.toHaveBeenCalled();
    expect(statusChanged).toHaveBeenCalledWith("act-1", "completed");
    expect(commands.actionResult).toHaveBeenCalledWith("act-1", "t-1", "completed");
    expect(titles()).toEqual([["success", en("byok.env.alreadyConfigured")]]);
  });

  it("requires a blank required value that is not set, and typing clears the error", async () => {
    const { commands } = setUp(request([{ key: "API_KEY", required: true }]));
    await openDialog();
    const field = screen.getByLabelText(/API_KEY/);
    fireEvent.input(field, { target: { value: "   " } });
    save();
    expect(await screen.findByRole("alert")).toHaveTextContent(en("byok.env.required"));
    expect(commands.envPut).not.toHaveBeenCalled();
    fireEvent.input(field, { target: { value: "x" } });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("stores trimmed values once and leaves none of them in the page", async () => {
    const { commands, titles } = setUp(request([{ key: "API_KEY", required: true }, { key: "BASE_URL" }]));
    await openDialog();
    fireEvent.input(screen.getByLabelText(/API_KEY/), { target: { value: "  sk-secret-123 " } });
    save();
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(commands.envPut).toHaveBeenCalledTimes(1);
    expect(commands.envPut).toHaveBeenCalledWith({ API_KEY: "sk-secret-123" });
    expect(titles()).toEqual([["success", en("byok.env.configured", { keys: "API_KEY" })]]);
    expect(document.body.innerHTML).not.toContain("sk-secret");
  });

  it("keeps the dialog and the typed value when storing fails, and reports nothing", async () => {
    const { commands, statusChanged, titles } = setUp(request([{ key: "API_KEY" }]), {
      envPut: vi.fn(async () => Promise.reject({ kind: "server", detail: "vault unavailable" })),
    });
    await openDialog();
    fireEvent.input(screen.getByLabelText(/API_KEY/), { target: { value: "sk-1" } });
    save();
    await waitFor(() => expect(titles()).toEqual([["error", "vault unavailable"]]));
    expect(screen.getByLabelText(/API_KEY/)).toHaveValue("sk-1");
    expect(statusChanged).not.toHaveBeenCalled();
    expect(commands.actionResult).not.toHaveBeenCalled();
  });

  it("declines on Cancel, and a failed report is only a warning", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { commands, statusChanged } = setUp(request([{ key: "API_KEY" }]), { actionResult: vi.fn(async () => Promise.reject("offline")) });
    await openDialog();
    fireEvent.click(screen.getByRole("button", { name: en("byok.env.cancel") }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(statusChanged).toHaveBeenCalledWith("act-1", "rejected");
    expect(commands.actionResult).toHaveBeenCalledWith("act-1", "t-1", "rejected");
    expect(warn).toHaveBeenCalledWith("[EnvInputModal] record rejected", "offline");
  });

  it("opens with every field unset when the status query fails", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    setUp(request([{ key: "API_KEY" }]), { envGet: vi.fn(async () => Promise.reject("no container")) });
    await openDialog();
    expect(screen.getByLabelText(/API_KEY/)).toHaveAttribute("placeholder", en("byok.env.placeholder"));
  });
});

// Hundreds of fields show the fault of thousands (each drawn at once), and the test page's
// queries by role stay quick enough.
describe("the environment dialog of a request of hundreds of fields", () => {
  const requested = Array.from({ length: 400 }, (_, i) => ({ key: `VAR_${i}`, required: i === 300 }));
  // By id: finding a field by its label reads every label of the form for each one.
  const field = (index: number) => document.getElementById(`env-act-1-${index}`) as HTMLInputElement;
  const drawnRows = () => [...document.querySelectorAll<HTMLElement>(".env-modal__row")].filter((row) => !row.hidden);

  it("draws one page of fields, keeps what was typed on others, and shows the page of a missing required value", async () => {
    const { commands } = setUp(request(requested));
    await openDialog();
    expect(commands.envGet).toHaveBeenCalledWith(requested.map((one) => one.key).join(","));
    expect(drawnRows()).toHaveLength(kEnvFieldsPerPage);
    expect(screen.getByText(en("byok.env.fieldsPage", { from: 1, to: kEnvFieldsPerPage, count: 400 }))).toBeInTheDocument();
    fireEvent.input(field(3), { target: { value: "three" } });
    fireEvent.click(screen.getByRole("button", { name: en("byok.env.nextFields") }));
    expect(drawnRows()[0]).toHaveTextContent(`VAR_${kEnvFieldsPerPage}`);
    save();
    const page = Math.floor(300 / kEnvFieldsPerPage);
    expect(drawnRows().map((row) => row.querySelector("label")?.textContent)).toContain("VAR_300 *");
    expect(screen.getByText(en("byok.env.fieldsPage", { from: page * kEnvFieldsPerPage + 1, to: (page + 1) * kEnvFieldsPerPage, count: 400 }))).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent(en("byok.env.required"));
    fireEvent.input(field(300), { target: { value: "x" } });
    save();
    await waitFor(() => expect(commands.envPut).toHaveBeenCalledWith({ VAR_3: "three", VAR_300: "x" }));
  });
});
