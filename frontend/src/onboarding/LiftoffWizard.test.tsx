import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { AgentShellStatus, CliStatus, FilePolicyView, Identity } from "../backend/records";
import { ShellRestartProvider, useShellRestart, type ShellRestart } from "../bridge/ShellRestartProvider";
import { I18nProvider, translate } from "../i18n";
import { createSessionStore } from "../session/session_store";
import type { LiftoffDeps } from "./liftoff_deps";
import { kStepLeaveMs, LiftoffWizard, type LiftoffMode } from "./LiftoffWizard";

const en = (key: string) => translate("en", key);
const cli = (installed: boolean): CliStatus => ({
  installed,
  // As cli_status answers it: the tool's own --version line.
  version: installed ? "kestrelon version v0.5.48" : null,
  platform: { os: "linux", arch: "amd64", supported: true },
  health: installed ? "ok" : "missing",
});
const identity = (state: Identity["state"]): Identity => ({ state, scope: null, capabilities: [], expires_at: null });
const shell = (patch: Partial<AgentShellStatus> = {}): AgentShellStatus => ({
  running: false,
  pid: 0,
  blocked: null,
  capabilities: ["shell", "files"],
  launched_with: null,
  enabled_mcp_servers: 0,
  ...patch,
});

// A file policy that behaves like the backend: protected paths refused, no duplicates.
function filePolicy() {
  const policy: FilePolicyView = { read_allow: ["/work"], write_allow: ["/work"], transfer_dir: "/home/u/kestrelon-transfer", protected_fragments: ["/.ssh"], protected_basenames: [] };
  return {
    get: vi.fn(async () => structuredClone(policy)),
    add: vi.fn(async (path: string) => {
      if (path.includes("/.ssh")) throw { kind: "parse", detail: `'${path}' is a built-in protected path and cannot be allow-listed` };
      for (const list of [policy.read_allow, policy.write_allow]) if (!list.includes(path)) list.push(path);
    }),
  };
}

function deps(patch: Partial<LiftoffDeps> = {}): LiftoffDeps {
  const files = filePolicy();
  return {
    cliStatus: vi.fn(async () => cli(true)),
    cliInstall: vi.fn(async () => null),
    identityGet: vi.fn(async () => identity("paired")),
    identityPair: vi.fn(async () => null),
    filePolicyGet: files.get,
    filePolicyAddPath: files.add,
    filePolicyRemovePath: vi.fn(async () => null),
    agentShellStatus: vi.fn(async () => shell()),
    agentShellStart: vi.fn(async () => null),
    agentShellStop: vi.fn(async () => null),
    agentShellRestart: vi.fn(async () => null),
    onShellStatus: vi.fn(async () => () => {}),
    onboardingComplete: vi.fn(async () => null),
    ...patch,
  };
}

const session = () =>
  createSessionStore({
    refreshStatus: vi.fn(),
    ssoBegin: vi.fn(async () => "https://signin.example"),
    logout: vi.fn(),
    openUrl: vi.fn(async () => null),
    onExpired: vi.fn(),
    onResult: vi.fn(),
    resetAccountStores: vi.fn(),
    debug: vi.fn(),
  });

// The window's restart flag, as the policy panes and the bridge card share it.
let restartFlag: ShellRestart | null = null;
function RestartProbe() {
  restartFlag = useShellRestart();
  return null;
}

function open(d: LiftoffDeps, mode: LiftoffMode = "firstrun") {
  const onClose = vi.fn();
  render(
    <I18nProvider>
      <ShellRestartProvider>
        <RestartProbe />
        <LiftoffWizard mode={mode} deps={d} onClose={onClose} session={session()} />
      </ShellRestartProvider>
    </I18nProvider>,
  );
  return onClose;
}

const tick = () => act(async () => vi.advanceTimersByTimeAsync(1));
// Text queries: role queries compute accessible names and are slow on a busy machine.
const buttonFor = (key: string) => screen.getByText(en(key), { selector: "button" });
// A press that moves waits for the outgoing step to slide out.
const press = async (key: string) => {
  await act(async () => fireEvent.click(buttonFor(key)));
  await act(async () => vi.advanceTimersByTimeAsync(kStepLeaveMs));
  await tick();
};
const next = () => buttonFor("ob.next");

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("first-run guide", () => {
  it("slides the outgoing step out, away from the side the next one comes in from, before showing it", async () => {
    open(deps());
    const step = () => document.querySelector(".liftoff__step") as HTMLElement;
    await act(async () => fireEvent.click(buttonFor("liftoff.welcome.start")));
    expect([step().dataset.step, step().dataset.leaving]).toEqual(["welcome", "1"]);
    await act(async () => vi.advanceTimersByTimeAsync(kStepLeaveMs));
    expect([step().dataset.step, step().dataset.direction, step().dataset.leaving]).toEqual(["cli", "1", undefined]);
    await act(async () => fireEvent.click(buttonFor("ob.back")));
    expect([step().dataset.step, step().dataset.leaving]).toEqual(["cli", "-1"]);
    await act(async () => vi.advanceTimersByTimeAsync(kStepLeaveMs));
    expect([step().dataset.step, step().dataset.direction]).toEqual(["welcome", "-1"]);
  });

  it.each<[LiftoffMode, number]>([
    ["firstrun", 1],
    ["replay", 0],
  ])("walks to the end in %s mode, recording the first run %i times before closing", async (mode, recorded) => {
    const d = deps();
    const onClose = open(d, mode);
    await press("liftoff.welcome.start");
    for (let step = 0; step < 4; step++) await press("ob.next");
    await press("ob.done.finish");
    expect(d.onboardingComplete).toHaveBeenCalledTimes(recorded);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("stays on the last step when the backend cannot record the first run", async () => {
    const d = deps({ onboardingComplete: vi.fn().mockRejectedValue("onboarding_complete is not built yet") });
    const onClose = open(d);
    await press("liftoff.welcome.start");
    for (let step = 0; step < 4; step++) await press("ob.next");
    await press("ob.done.finish");
    expect(onClose).not.toHaveBeenCalled();
    expect(buttonFor("ob.done.finish")).toBeEnabled();
  });

  it("has no close button on first run", () => {
    open(deps());
    expect(screen.queryByRole("button", { name: "Close" })).not.toBeInTheDocument();
  });

  it("keeps Next off until the tool is installed, and offers Retry after a failed install", async () => {
    let installed = false;
    const d = deps({
      cliStatus: vi.fn(async () => cli(installed)),
      cliInstall: vi.fn().mockRejectedValueOnce({ kind: "network", detail: "offline" }).mockImplementation(async () => {
        installed = true;
      }),
    });
    open(d);
    await press("liftoff.welcome.start");
    expect(next()).toBeDisabled();
    await press("ob.cli.install");
    expect(screen.getByRole("alert")).toHaveTextContent(en("ob.cli.failed"));
    expect(next()).toBeDisabled();
    await press("ob.cli.retry");
    expect(screen.getByText(en("ob.cli.installed"))).toBeInTheDocument();
    expect(document.querySelector(".liftoff-step__badges")?.textContent).toBe(`${en("ob.cli.installed")}${en("ob.cli.version")} 0.5.48`);
    expect(next()).toBeEnabled();
  });

  it("pairs with a pasted bundle, which enables Next without an app session", async () => {
    let state: Identity["state"] = "not_paired";
    const d = deps({
      identityGet: vi.fn(async () => identity(state)),
      identityPair: vi.fn(async () => {
        state = "paired";
      }),
    });
    open(d);
    await press("liftoff.welcome.start");
    await press("ob.next");
    expect(next()).toBeDisabled();
    fireEvent.change(screen.getByRole("textbox"), { target: { value: " kestrelon_abc " } });
    await press("legacy.submit");
    expect(d.identityPair).toHaveBeenCalledWith("kestrelon_abc");
    expect(screen.getByText(en("ob.pair.done"))).toBeInTheDocument();
    expect(next()).toBeEnabled();
  });

  it("lists each folder once and quietly leaves out a protected one", async () => {
    open(deps());
    await press("liftoff.welcome.start");
    await press("ob.next");
    await press("ob.next");
    const input = screen.getByRole("textbox");
    for (const path of ["/data", "/data", "/home/u/.ssh"]) {
      fireEvent.change(input, { target: { value: path } });
      await act(async () => fireEvent.keyDown(input, { key: "Enter" }));
      await tick();
    }
    expect([...document.querySelectorAll(".chip code")].map((chip) => chip.textContent)).toEqual(["/work", "/data"]);
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    expect(input).toHaveValue("");
  });

  it.each<[string, AgentShellStatus, string, boolean]>([
    ["stopped and blocked: Start is off", shell({ blocked: { reason: "not_paired" } }), "ob.daemon.enableShell", false],
    ["stopped: Start", shell(), "ob.daemon.enableShell", true],
    ["running: Stop", shell({ running: true, pid: 42 }), "shell.stop", true],
  ])("the bridge step %s", async (_, status, action, enabled) => {
    const d = deps({ agentShellStatus: vi.fn(async () => status) });
    open(d);
    await press("liftoff.welcome.start");
    for (let step = 0; step < 3; step++) await press("ob.next");
    const button = buttonFor(action);
    expect(button.hasAttribute("disabled")).toBe(!enabled);
    if (status.blocked) expect(screen.getByRole("alert")).toHaveTextContent(en("shell.blocked.not_paired"));
  });

  it("offers Restart to apply on a running bridge only while a policy change waits for it", async () => {
    const d = deps({ agentShellStatus: vi.fn(async () => shell({ running: true, pid: 42 })) });
    open(d);
    await press("liftoff.welcome.start");
    for (let step = 0; step < 3; step++) await press("ob.next");
    expect(screen.queryByRole("button", { name: en("ob.daemon.restart") })).toBeNull();
    act(() => restartFlag!.markPolicyChanged());
    await press("ob.daemon.restart");
    expect(d.agentShellRestart).toHaveBeenCalledTimes(1);
    expect(restartFlag!.dirty).toBe(false);
    expect(screen.queryByRole("button", { name: en("ob.daemon.restart") })).toBeNull();
  });

  it("shows a bridge that comes up after its start answered, and one that goes away by itself", async () => {
    let status = shell();
    let told: () => void = () => {};
    const d = deps({
      agentShellStatus: vi.fn(async () => status),
      onShellStatus: vi.fn(async (handler: () => void) => {
        told = handler;
        return () => {};
      }),
    });
    open(d);
    await press("liftoff.welcome.start");
    for (let step = 0; step < 3; step++) await press("ob.next");
    await press("ob.daemon.enableShell");
    expect(screen.getByText(en("ob.daemon.stopped"))).toBeInTheDocument();
    for (const [running, shown, action] of [
      [true, "ob.daemon.running", "shell.stop"],
      [false, "ob.daemon.stopped", "ob.daemon.enableShell"],
    ] as const) {
      status = shell({ running, pid: running ? 42 : 0 });
      await act(async () => told());
      await tick();
      expect(screen.getByText(en(shown))).toBeInTheDocument();
      expect(buttonFor(action)).toBeEnabled();
    }
  });

  it("shows a failed bridge start as readable text and reads the status again", async () => {
    const d = deps({ agentShellStart: vi.fn().mockRejectedValue({ kind: "exit", code: 2, stderr: "no shell capability\n" }) });
    open(d);
    await press("liftoff.welcome.start");
    for (let step = 0; step < 3; step++) await press("ob.next");
    await press("ob.daemon.enableShell");
    expect(screen.getByRole("alert")).toHaveTextContent("cli exited with 2: no shell capability");
    expect(d.agentShellStatus).toHaveBeenCalledTimes(2);
  });
});
