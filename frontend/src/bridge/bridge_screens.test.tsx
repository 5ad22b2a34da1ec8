import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";

import type { AgentShellStatus, ExecPolicyView, FilePolicyView, Identity } from "../backend/records";
import { I18nProvider, translate } from "../i18n";
import { FakeBridge, installBridge } from "../test/fake_bridge";
import { BridgePanel } from "./BridgePanel";
import { CommandPolicyPane } from "./CommandPolicyPane";
import { FilePolicyPane } from "./FilePolicyPane";
import { IdentityPane } from "./IdentityPane";
import { ShellRestartProvider, useShellRestart } from "./ShellRestartProvider";
import bridgeSheet from "./bridge.css?raw";
import baseSheet from "../theme/base.css?raw";


const en = (key: string, values?: Record<string, string | number>) => translate("en", key, values);

const stopped: AgentShellStatus = { running: false, pid: 0, blocked: null, capabilities: ["shell", "files"], launched_with: null, enabled_mcp_servers: 0 };
const running: AgentShellStatus = { ...stopped, running: true, pid: 4242, launched_with: { foreground: false, yolo: true } };

type Answers = Record<string, (args: unknown) => Promise<unknown>>;

function setUp(ui: ReactNode, answers: Answers) {
  const bridge = new FakeBridge(answers);
  installBridge(bridge);
  const waits: number[] = [];
  render(
    <I18nProvider>
      <ShellRestartProvider wait={async (ms) => void waits.push(ms)}>{ui}</ShellRestartProvider>
    </I18nProvider>,
  );
  const named = (name: string) => bridge.calls.filter((c) => c.name === name);
  return { bridge, named, waits };
}

const button = (name: string) => screen.getByRole("button", { name });

describe("BridgePanel", () => {
  it("shows a skeleton until the first state and then the running card with its footer", async () => {
    let answer: (s: AgentShellStatus) => void = () => {};
    const { named } = setUp(<BridgePanel />, { agent_shell_status: () => new Promise((r) => (answer = r)) });
    expect(document.querySelectorAll(".skeleton__line")).toHaveLength(3);
    await waitFor(() => expect(named("agent_shell_status")).toHaveLength(1));
    await act(async () => answer(running));
    expect(await screen.findByText(en("shell.state.running"))).toBeInTheDocument();
    expect(screen.getByText("Process 4242 · yolo mode")).toBeInTheDocument();
    expect(button(en("shell.stop"))).toBeEnabled();
  });

  it("disables Start and says why while blocked", async () => {
    setUp(<BridgePanel />, { agent_shell_status: async () => ({ ...stopped, blocked: { reason: "not_paired" } }) });
    expect(await screen.findByRole("alert")).toHaveTextContent(en("shell.blocked.not_paired"));
    expect(button(en("shell.start"))).toBeDisabled();
  });

  it("starts with both launch options off, then follows shell:status", async () => {
    let state = stopped;
    const { bridge, named } = setUp(<BridgePanel />, {
      agent_shell_status: async () => state,
      agent_shell_start: async () => {
        state = running;
        return null;
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: en("shell.start") }));
    expect(await screen.findByText(en("shell.state.running"))).toBeInTheDocument();
    expect(named("agent_shell_start")[0]?.args).toEqual({ foreground: false, yolo: false });
    state = stopped;
    act(() => bridge.emit("shell:status", false));
    expect(await screen.findByText(en("shell.state.stopped"))).toBeInTheDocument();
  });

  it("keeps the shown state when a stop or a later read fails, and says so inline", async () => {
    let reads = 0;
    setUp(<BridgePanel />, {
      agent_shell_status: async () => {
        reads += 1;
        if (reads > 1) throw "daemon socket gone";
        return running;
      },
      agent_shell_stop: async () => {
        throw "stop refused";
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: en("shell.stop") }));
    expect(await screen.findByText(en("shell.actionFailed"))).toBeInTheDocument();
    expect(screen.queryByText(/stop refused/)).toBeNull();
    expect(screen.getByText(en("shell.state.running"))).toBeInTheDocument();
  });

  it("shows a failed read inline without losing the state already shown", async () => {
    let fail = false;
    const { bridge } = setUp(<BridgePanel />, {
      agent_shell_status: async () => {
        if (fail) throw "daemon socket gone";
        return running;
      },
    });
    await screen.findByText(en("shell.state.running"));
    fail = true;
    act(() => bridge.emit("shell:status", true));
    expect(await screen.findByText(en("shell.statusFailed", { error: "daemon socket gone" }))).toBeInTheDocument();
    expect(screen.getByText(en("shell.state.running"))).toBeInTheDocument();
  });
});

describe("ShellRestartProvider", () => {
  function Probe() {
    const { dirty, markPolicyChanged, restart } = useShellRestart();
    return (
      <>
        <span data-testid="dirty">{String(dirty)}</span>
        <button onClick={markPolicyChanged}>mark</button>
        <button onClick={() => void restart().catch(() => {})}>restart</button>
      </>
    );
  }

  it.each([
    ["running", running, ["agent_shell_status", "agent_shell_stop", "agent_shell_start"], [300]],
    ["stopped", stopped, ["agent_shell_status"], []],
  ] as const)("restarts a %s bridge as needed and clears the flag", async (_, status, calls, waits) => {
    const { bridge, waits: waited } = setUp(<Probe />, {
      agent_shell_status: async () => status,
      agent_shell_stop: async () => null,
      agent_shell_start: async () => null,
    });
    fireEvent.click(button("mark"));
    expect(screen.getByTestId("dirty")).toHaveTextContent("true");
    fireEvent.click(button("restart"));
    await waitFor(() => expect(screen.getByTestId("dirty")).toHaveTextContent("false"));
    expect(bridge.calls.map((c) => c.name)).toEqual(calls);
    expect(waited).toEqual(waits);
  });

  it("keeps the flag when a restart step fails", async () => {
    const { named } = setUp(<Probe />, { agent_shell_status: async () => running, agent_shell_stop: async () => Promise.reject("busy") });
    fireEvent.click(button("mark"));
    fireEvent.click(button("restart"));
    await waitFor(() => expect(named("agent_shell_stop")).toHaveLength(1));
    await act(async () => {});
    expect(screen.getByTestId("dirty")).toHaveTextContent("true");
  });

  it("refuses use outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow("useShellRestart must be used within ShellRestartProvider");
  });
});

const execView = (allow: string[]): ExecPolicyView => ({ mode: allow.length ? "allowlist" : "default_deny", allow, deny: [], builtin_deny: ["vim", "sudo"] });

describe("CommandPolicyPane", () => {
  it("adds a rule, re-reads, and offers a restart while the bridge runs", async () => {
    let allow: string[] = [];
    const { named } = setUp(<CommandPolicyPane />, {
      exec_policy_get: async () => execView(allow),
      exec_policy_add_allow: async (args) => void (allow = [...allow, (args as { pattern: string }).pattern]),
      agent_shell_status: async () => running,
    });
    expect(await screen.findByText(en("policy.exec.allowEmpty"))).toBeInTheDocument();
    const field = screen.getByRole("textbox", { name: en("policy.exec.allow") });
    fireEvent.change(field, { target: { value: "  git status  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(await screen.findByText("git status")).toBeInTheDocument();
    expect(named("exec_policy_add_allow")[0]?.args).toEqual({ pattern: "git status" });
    expect(await screen.findByText(en("policy.changed"))).toBeInTheDocument();
    expect(field).toHaveValue("");
  });

  it("offers the restart once the bridge the app restarts after the edit is told up again", async () => {
    let status = running;
    const { bridge } = setUp(<CommandPolicyPane />, {
      exec_policy_get: async () => execView([]),
      // The app's own restart after the edit has the bridge down when the notice first looks.
      exec_policy_add_allow: async () => void (status = stopped),
      agent_shell_status: async () => status,
    });
    const field = await screen.findByRole("textbox", { name: en("policy.exec.allow") });
    fireEvent.change(field, { target: { value: "git status" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(bridge.calls.filter((c) => c.name === "agent_shell_status").length).toBeGreaterThan(0));
    await act(async () => {});
    expect(screen.queryByText(en("policy.changed"))).toBeNull();
    status = running;
    act(() => bridge.emit("shell:status", true));
    expect(await screen.findByText(en("policy.changed"))).toBeInTheDocument();
  });

  it("keeps the typed text and shows the backend's reason when a rule is refused", async () => {
    const reason = "'/git (status/' is not a valid regular expression: missing ): git (status";
    setUp(<CommandPolicyPane />, {
      exec_policy_get: async () => execView(["ls"]),
      exec_policy_add_deny: async () => Promise.reject({ kind: "parse", detail: reason }),
      agent_shell_status: async () => running,
    });
    const field = await screen.findByRole("textbox", { name: en("policy.exec.deny") });
    fireEvent.change(field, { target: { value: "/git (status/" } });
    fireEvent.click(within(field.parentElement!).getByRole("button", { name: en("policy.add") }));
    expect(await screen.findByRole("alert")).toHaveTextContent(reason);
    expect(field).toHaveValue("/git (status/");
    expect(screen.queryByText(en("policy.changed"))).toBeNull();
    // The built-in list is read-only: its chips have no remove button.
    expect(screen.getByText("sudo").parentElement!.querySelector("button")).toBeNull();
  });

  it("shows a failed first read with a retry instead of the error panel", async () => {
    let fail = true;
    setUp(<CommandPolicyPane />, { exec_policy_get: async () => (fail ? Promise.reject("policy file unreadable") : execView([])) });
    expect(await screen.findByRole("alert")).toHaveTextContent(en("policy.loadFailed", { error: "policy file unreadable" }));
    fail = false;
    fireEvent.click(button(en("error.retry")));
    expect(await screen.findByText(en("policy.exec.allowEmpty"))).toBeInTheDocument();
  });
});

const fileView = (read: string[], write: string[]): FilePolicyView => ({
  read_allow: read,
  write_allow: write,
  transfer_dir: "/home/u/kestrelon-transfer",
  protected_fragments: ["/.ssh", "/.gnupg", "/.aws", "/.kube", "/.docker"],
  protected_basenames: [".env"],
});

describe("FilePolicyPane", () => {
  it("lists each path once, adds the trimmed path read and write, and removes from both", async () => {
    let read = ["/srv/a", "/srv/b"];
    let write = ["/srv/b", "/srv/c"];
    const { named } = setUp(<FilePolicyPane />, {
      file_policy_get: async () => fileView(read, write),
      file_policy_add_path: async (args) => void (read = [...read, (args as { path: string }).path]),
      file_policy_remove_path: async (args) => {
        const { path } = args as { path: string };
        read = read.filter((p) => p !== path);
        write = write.filter((p) => p !== path);
      },
      agent_shell_status: async () => stopped,
    });
    await screen.findByDisplayValue("/srv/a");
    expect(screen.getAllByRole("textbox", { name: en("policy.file.readAllow") }).map((f) => (f as HTMLInputElement).value)).toEqual(["/srv/a", "/srv/b", "/srv/c"]);
    const [left, right] = document.querySelectorAll(".policy__columns ul");
    expect([left!.children.length, right!.children.length]).toEqual([3, 2]);

    const field = screen.getByRole("textbox", { name: en("policy.file.pathPlaceholder") });
    fireEvent.change(field, { target: { value: "  /srv/d " } });
    fireEvent.click(button(en("policy.add")));
    await screen.findByDisplayValue("/srv/d");
    expect(named("file_policy_add_path")[0]?.args).toEqual({ path: "/srv/d", read: true, write: true });

    fireEvent.click(screen.getAllByRole("button", { name: en("policy.remove") })[1]!);
    await waitFor(() => expect(screen.queryByDisplayValue("/srv/b")).toBeNull());
    expect(named("file_policy_remove_path")[0]?.args).toEqual({ path: "/srv/b" });
    // The bridge is stopped: no restart is offered.
    expect(screen.queryByText(en("policy.changed"))).toBeNull();
  });

  it("refuses a protected path with its own text and keeps the field; Browse only fills it", async () => {
    setUp(<FilePolicyPane />, {
      file_policy_get: async () => fileView([], []),
      file_policy_add_path: async () => Promise.reject({ kind: "parse", detail: "'~/.SSH/keys' is a built-in protected path and cannot be allow-listed" }),
      sync_pick_folder: async () => "/home/u/picked",
      agent_shell_status: async () => running,
    });
    expect(await screen.findByText(en("policy.file.allowEmpty"))).toBeInTheDocument();
    const field = screen.getByRole("textbox", { name: en("policy.file.pathPlaceholder") });
    fireEvent.change(field, { target: { value: "~/.SSH/keys" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(await screen.findByRole("alert")).toHaveTextContent(en("policy.file.rejected"));
    expect(field).toHaveValue("~/.SSH/keys");
    expect(screen.queryByText(en("policy.changed"))).toBeNull();
    fireEvent.click(button(en("settings.browse")));
    await waitFor(() => expect(field).toHaveValue("/home/u/picked"));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("IdentityPane", () => {
  it.each<[string, Identity, string, string]>([
    ["an expired identity with scope", { state: "expired", scope: "team-a", capabilities: ["shell"], expires_at: 1_700_000_000 }, "Scope - team-a", en("identity.unpaired")],
    ["a paired identity without scope or expiry", { state: "paired", scope: null, capabilities: [], expires_at: null }, en("identity.scope"), en("identity.paired")],
  ])("shows %s", async (_, identity, title, pill) => {
    setUp(<IdentityPane />, { identity_get: async () => identity });
    expect(await screen.findByRole("heading", { name: title })).toBeInTheDocument();
    expect(screen.getByText(pill)).toBeInTheDocument();
    if (identity.expires_at === null) {
      expect(screen.getByText(en("identity.never"))).toBeInTheDocument();
      expect(screen.getByText("—")).toBeInTheDocument();
    } else {
      expect(screen.getByText(new Date(identity.expires_at * 1000).toLocaleString("en-US"))).toBeInTheDocument();
    }
  });

  // Headings are small capitals by default; the pane's title is the scope as written.
  it("draws its title in the case it was written", async () => {
    const sheet = document.head.appendChild(document.createElement("style"));
    sheet.textContent = `${baseSheet}\n${bridgeSheet}`;
    try {
      setUp(<IdentityPane />, { identity_get: async () => ({ state: "paired", scope: "team-a", capabilities: [], expires_at: null }) });
      const title = await screen.findByRole("heading", { name: "Scope - team-a" });
      expect(getComputedStyle(title).textTransform).toBe("none");
    } finally {
      sheet.remove();
    }
  });
});
