import { act, fireEvent, render, screen, within } from "@testing-library/react";

import { kAppErrorEvent } from "../backend/events";
import type { DiscoveredMcpServer, McpServer, McpServerRecord, McpServerStatus, McpServersView } from "../backend/records";
import { I18nProvider, translate } from "../i18n";
import recordedList from "../test/answers/mcp_servers_get.json";
import recordedStatuses from "../test/answers/mcp_servers_status.json";
import { mockBackend } from "../test/mock_backend";
import { McpServersPane } from "./McpServersPane";

const en = (key: string) => translate("en", key);
const server = (id: string, extra: Partial<McpServer> = {}): McpServer => ({ id, command: "npx", args: [], env: [], enabled: true, ...extra });

// A server's record as the backend writes it: empty lists left out (see the recorded
// mcp_servers_get answer below).
function asRecorded({ args, env, ...rest }: McpServer): McpServerRecord {
  return { ...rest, ...(args.length > 0 && { args }), ...(env.length > 0 && { env }) };
}

interface Backend {
  servers: McpServer[];
  list?: McpServersView;
  statuses: McpServerStatus[] | Error;
  found?: DiscoveredMcpServer[] | Error;
  failAdd?: boolean;
}

async function setUp(state: Backend) {
  const onPolicyChanged = vi.fn();
  const backend = mockBackend({
    mcp_servers_get: async () => state.list ?? { servers: state.servers.map(asRecorded) },
    mcp_servers_status: async () => {
      if (state.statuses instanceof Error) throw { kind: "parse", detail: state.statuses.message };
      return state.statuses;
    },
    mcp_servers_add: async (args) => {
      if (state.failAdd) throw { kind: "spawn", detail: "read-only file system" };
      const added = (args as { server: McpServer }).server;
      const at = state.servers.findIndex((s) => s.id === added.id);
      if (at >= 0) state.servers[at] = added;
      else state.servers.push(added);
      return null;
    },
    mcp_servers_set_enabled: async (args) => {
      const { id, enabled } = args as { id: string; enabled: boolean };
      state.servers = state.servers.map((s) => (s.id === id ? { ...s, enabled } : s));
      return null;
    },
    mcp_servers_remove: async (args) => {
      state.servers = state.servers.filter((s) => s.id !== (args as { id: string }).id);
      return null;
    },
    mcp_servers_reload: async () => ({ reload: { added: [], removed: [], failed: {} } }),
    mcp_discover: async () => {
      if (state.found instanceof Error) throw state.found.message;
      return state.found ?? [];
    },
  });
  render(
    <I18nProvider>
      <McpServersPane api={backend.api} onPolicyChanged={onPolicyChanged} notice={<p>notice slot</p>} />
    </I18nProvider>,
  );
  await act(async () => new Promise((r) => setTimeout(r, 0)));
  return { ...backend, onPolicyChanged };
}

const card = (id: string) => document.querySelector(`.mcp__card[data-server-id="${id}"]`) as HTMLElement;
const dot = (id: string) => card(id).querySelector(".mcp__dot") as HTMLElement;
const button = (name: string) => screen.getByRole("button", { name });
const type = (label: string, text: string) => fireEvent.change(screen.getByLabelText(label), { target: { value: text } });

describe("McpServersPane list", () => {
  it("shows each server's state, details and masked environment", async () => {
    await setUp({
      servers: [
        server("figma", { args: ["-y", "figma-mcp"], env: ["FIGMA_TOKEN=secret-123", "MODE=fast"] }),
        server("blender"),
        server("godot", { enabled: false }),
        server("idle"),
      ],
      statuses: [
        { id: "figma", status: "ready", tools: 12, error: null },
        { id: "blender", status: "failed", tools: 0, error: "exited with 1" },
        { id: "godot", status: "ready", tools: 2, error: null },
      ],
    });
    expect(within(card("figma")).getByText("12 tools")).toBeInTheDocument();
    expect(within(card("figma")).getByText("-y figma-mcp")).toBeInTheDocument();
    expect(within(card("figma")).getByText("FIGMA_TOKEN=••••, MODE=••••")).toBeInTheDocument();
    expect(document.body.textContent).not.toContain("secret-123");
    expect(within(card("blender")).getByText("failed")).toHaveAttribute("title", "exited with 1");
    // The reason is written out on the card too, not only on hover.
    expect(within(card("blender")).getByText(en("policy.mcp.failure")).nextElementSibling).toHaveTextContent("exited with 1");
    expect(within(card("blender")).queryByText(en("policy.mcp.args"))).toBeNull();
    expect([dot("figma"), dot("blender"), dot("godot"), dot("idle")].map((d) => d.dataset.tone)).toEqual(["ready", "failed", "off", "unknown"]);
    expect(dot("blender")).toHaveAttribute("title", "exited with 1");
    expect(card("godot")).not.toHaveAttribute("data-enabled");
    expect(button(en("policy.mcp.reload"))).toBeEnabled();
    expect(screen.getByText("notice slot")).toBeInTheDocument();
  });

  // The states as the app answers them for what the bridge reports (tests/app/recorded_answers_test.cpp,
  // from the bridge's own answer in tests/cli/mcp/proxy_test.cpp).
  it("shows each state the bridge reports as the app answers it", async () => {
    const statuses = recordedStatuses as unknown as McpServerStatus[];
    await setUp({ servers: statuses.map((s) => server(s.id)), statuses });
    const shown = statuses.map((s) => [s.id, dot(s.id).dataset.tone, dot(s.id).title, card(s.id).querySelector(".mcp__failed, .mcp__tools")?.textContent ?? null]);
    expect(shown).toEqual([
      ["ready", "ready", "ready", "3 tools"],
      ["refused", "failed", "initialize: not today (code -32001)", "failed"],
      ["missing", "unknown", "not_started", null],
      ["quits", "exited", "exited", "exited"],
    ]);
  });

  // The list as the app answers it (tests/app/recorded_answers_test.cpp): the server added
  // with no arguments and no environment values has neither list in its record.
  it("shows a server whose record leaves its empty lists out", async () => {
    await setUp({ servers: [], list: recordedList as McpServersView, statuses: [] });
    expect(within(card("files")).getByText("-y files-server")).toBeInTheDocument();
    expect(within(card("files")).getByText("API_KEY=••••")).toBeInTheDocument();
    expect(within(card("bare")).getByText("bare-server")).toBeInTheDocument();
    expect(within(card("bare")).queryByText(en("policy.mcp.args"))).toBeNull();
    expect(within(card("bare")).queryByText(en("policy.mcp.env"))).toBeNull();
  });

  it("leaves every enabled dot amber and Reload disabled while the bridge is stopped", async () => {
    await setUp({ servers: [server("a"), server("b", { enabled: false })], statuses: new Error("agent-shell IPC socket not found") });
    expect([dot("a"), dot("b")].map((d) => d.dataset.tone)).toEqual(["unknown", "off"]);
    expect(button(en("policy.mcp.reload"))).toBeDisabled();
  });

  it("says when no server is configured", async () => {
    await setUp({ servers: [], statuses: [] });
    expect(screen.getByText(en("policy.mcp.empty"))).toBeInTheDocument();
  });

  it("switches and removes a server, telling of each change and reading the list again", async () => {
    const { names, onPolicyChanged } = await setUp({ servers: [server("a"), server("b")], statuses: [] });
    await act(async () => fireEvent.click(screen.getByRole("checkbox", { name: `${en("policy.mcp.enabled")}: a` })));
    expect(screen.getByRole("checkbox", { name: `${en("policy.mcp.enabled")}: a` })).not.toBeChecked();
    await act(async () => fireEvent.click(button(`${en("policy.mcp.remove")}: b`)));
    expect(card("b")).toBeNull();
    expect(onPolicyChanged).toHaveBeenCalledTimes(2);
    expect(names().slice(2)).toEqual(["mcp_servers_set_enabled", "mcp_servers_get", "mcp_servers_status", "mcp_servers_remove", "mcp_servers_get", "mcp_servers_status"]);
  });

  it("lets a failed switch reach the page's error capture without telling of a change", async () => {
    const errors: unknown[] = [];
    const onError = (event: Event) => errors.push((event as CustomEvent).detail);
    window.addEventListener(kAppErrorEvent, onError);
    const backend = await setUp({ servers: [server("a")], statuses: [] });
    backend.bridge.calls.length = 0;
    // The stand-in refuses by answering with a rejected promise for this one call.
    const original = backend.bridge.invoke.bind(backend.bridge);
    backend.bridge.invoke = (name, args) => (name === "mcp_servers_set_enabled" ? Promise.reject("disk full") : original(name, args));
    await act(async () => fireEvent.click(screen.getByRole("checkbox")));
    window.removeEventListener(kAppErrorEvent, onError);
    expect(errors).toHaveLength(1);
    expect(backend.onPolicyChanged).not.toHaveBeenCalled();
  });

  it("reloads the bridge's servers and reads their states again", async () => {
    const { names } = await setUp({ servers: [server("a")], statuses: [{ id: "a", status: "ready", tools: 1, error: null }] });
    await act(async () => fireEvent.click(button(en("policy.mcp.reload"))));
    expect(names()).toEqual(["mcp_servers_get", "mcp_servers_status", "mcp_servers_reload", "mcp_servers_get", "mcp_servers_status"]);
  });
});

describe("McpServersPane add form", () => {
  it("adds a server built from the fields and closes the form", async () => {
    const state: Backend = { servers: [], statuses: [] };
    const { bridge, onPolicyChanged } = await setUp(state);
    fireEvent.click(button(en("policy.mcp.add")));
    expect(button(en("policy.mcp.add"))).toBeDisabled();
    type(en("policy.mcp.id"), " figma ");
    type(en("policy.mcp.command"), "npx");
    type(en("policy.mcp.args"), "--port, 3000");
    type(en("policy.mcp.env"), "LOG_LEVEL=debug, , MODE=fast");
    expect(screen.getByLabelText(en("policy.mcp.env"))).toHaveAttribute("type", "password");
    await act(async () => fireEvent.click(button(en("policy.mcp.add"))));
    expect(bridge.calls.find((c) => c.name === "mcp_servers_add")?.args).toEqual({
      server: { id: "figma", command: "npx", args: ["--port", "3000"], env: ["LOG_LEVEL=debug", "MODE=fast"], enabled: true },
    });
    expect(onPolicyChanged).toHaveBeenCalledOnce();
    expect(card("figma")).toBeInTheDocument();
    expect(screen.queryByLabelText(en("policy.mcp.id"))).toBeNull();
    fireEvent.click(button(en("policy.mcp.add")));
    expect(screen.getByLabelText(en("policy.mcp.id"))).toHaveValue("");
  });

  it("replaces a server of the same id in place", async () => {
    await setUp({ servers: [server("a"), server("b")], statuses: [] });
    fireEvent.click(button(en("policy.mcp.add")));
    type(en("policy.mcp.id"), "a");
    type(en("policy.mcp.command"), "uvx");
    await act(async () => fireEvent.click(button(en("policy.mcp.add"))));
    expect([...document.querySelectorAll(".mcp__card")].map((c) => (c as HTMLElement).dataset.serverId)).toEqual(["a", "b"]);
    expect(within(card("a")).getByText("uvx")).toBeInTheDocument();
  });

  it("keeps the form and its texts on a failed save; typing clears the error", async () => {
    await setUp({ servers: [], statuses: [], failAdd: true });
    fireEvent.click(button(en("policy.mcp.add")));
    type(en("policy.mcp.id"), "a");
    type(en("policy.mcp.command"), "npx");
    await act(async () => fireEvent.click(button(en("policy.mcp.add"))));
    expect(screen.getByRole("alert")).toHaveTextContent(en("policy.mcp.error"));
    expect(screen.getByLabelText(en("policy.mcp.id"))).toHaveValue("a");
    type(en("policy.mcp.command"), "npx2");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("keeps the typed texts across Cancel", async () => {
    await setUp({ servers: [], statuses: [] });
    fireEvent.click(button(en("policy.mcp.add")));
    type(en("policy.mcp.id"), "kept");
    fireEvent.click(button("Cancel"));
    expect(screen.queryByLabelText(en("policy.mcp.id"))).toBeNull();
    fireEvent.click(button(en("policy.mcp.add")));
    expect(screen.getByLabelText(en("policy.mcp.id"))).toHaveValue("kept");
  });
});

describe("McpDiscoverDialog", () => {
  const found = (id: string, client: string): DiscoveredMcpServer => ({ id, command: "npx", args: ["-y", `${id}-mcp`], env: ["K=v"], client });

  it("offers import of unlisted servers, and marks listed ids Added whatever their client", async () => {
    const { bridge, onPolicyChanged } = await setUp({ servers: [server("figma")], statuses: [], found: [found("figma", "VS Code"), found("godot", "Cursor")] });
    await act(async () => fireEvent.click(button(en("policy.mcp.discover"))));
    const dialog = within(screen.getByRole("dialog"));
    expect(dialog.getByText(en("policy.mcp.discoverTitle"))).toBeInTheDocument();
    expect(dialog.getByText("npx -y godot-mcp")).toBeInTheDocument();
    const figmaRow = screen.getByRole("dialog").querySelector('[data-server-id="figma"]') as HTMLElement;
    expect(within(figmaRow).getByText(en("policy.mcp.alreadyAdded"))).toBeInTheDocument();
    await act(async () => fireEvent.click(dialog.getByRole("button", { name: `${en("policy.mcp.import")}: godot` })));
    expect(bridge.calls.find((c) => c.name === "mcp_servers_add")?.args).toEqual({
      server: { id: "godot", command: "npx", args: ["-y", "godot-mcp"], env: ["K=v"], enabled: true },
    });
    expect(onPolicyChanged).toHaveBeenCalledOnce();
    const godotRow = screen.getByRole("dialog").querySelector('[data-server-id="godot"]') as HTMLElement;
    expect(within(godotRow).getByText(en("policy.mcp.alreadyAdded"))).toBeInTheDocument();
    expect(card("godot")).toBeInTheDocument();
  });

  it.each([
    ["an empty", []],
    ["a failed", new Error("home unreadable")],
  ])("shows nothing found for %s search and closes by its × and by Escape", async (_, answer) => {
    await setUp({ servers: [], statuses: [], found: answer });
    await act(async () => fireEvent.click(button(en("policy.mcp.discover"))));
    expect(within(screen.getByRole("dialog")).getByText(en("policy.mcp.discoverEmpty"))).toBeInTheDocument();
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: en("account.close") }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(async () => fireEvent.click(button(en("policy.mcp.discover"))));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("lets Escape in the discovery dialog go on to the settings around it", async () => {
    await setUp({ servers: [], statuses: [], found: [] });
    await act(async () => fireEvent.click(button(en("policy.mcp.discover"))));
    const heard = vi.fn();
    window.addEventListener("keydown", heard);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    window.removeEventListener("keydown", heard);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(heard).toHaveBeenCalledOnce();
  });
});
