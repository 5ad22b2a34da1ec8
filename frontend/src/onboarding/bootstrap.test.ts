import { describe, expect, it, vi } from "vitest";

import { formatCliError } from "../backend/errors";
import type { CliPinCheck, CliStatus, Identity } from "../backend/records";
import { initialBootstrapState, runBootstrap, type BootstrapDeps, type BootstrapState, type Stage } from "./bootstrap";

const installed: CliStatus = {
  installed: true,
  version: "0.5.48",
  platform: { os: "linux", arch: "amd64", supported: true },
  health: "ok",
};
const pinned: CliPinCheck = { satisfied: true, current: "0.5.48", pinned: "0.5.48", action: "ok" };
const paired: Identity = { state: "paired", scope: "agent", capabilities: ["shell"], expires_at: null };

function deps(patch: Partial<BootstrapDeps> = {}) {
  return {
    cliStatus: vi.fn(async () => installed),
    cliInstall: vi.fn(async () => null),
    cliEnsurePinned: vi.fn(async () => pinned),
    identityGet: vi.fn(async () => paired),
    formatError: formatCliError,
    ...patch,
  } satisfies BootstrapDeps;
}

// Runs the sequence from `from`, recording every stage it passes through.
async function run(d: BootstrapDeps, from: Partial<BootstrapState> = {}) {
  let state: BootstrapState = { ...initialBootstrapState, ...from };
  const stages: Stage[] = [];
  await runBootstrap(d, (patch) => {
    state = { ...state, ...patch };
    if (patch.stage) stages.push(patch.stage);
    return true;
  });
  return { state, stages };
}

describe("start-up sequence", () => {
  it.each<[string, Partial<BootstrapDeps>, Stage[], Partial<BootstrapState>]>([
    ["an installed, current, paired tool", {}, ["syncing_cli", "ready"], { identity: paired, cliStale: false }],
    [
      "an unsupported platform stops at once",
      { cliStatus: vi.fn(async () => ({ ...installed, platform: { os: "linux", arch: "riscv", supported: false } })) },
      ["unsupported"],
      {},
    ],
    [
      "a missing tool is installed first",
      { cliStatus: vi.fn(async () => ({ ...installed, installed: false })) },
      ["installing", "syncing_cli", "ready"],
      { cliError: null },
    ],
    [
      "a failed install waits for Retry with the formatted error",
      {
        cliStatus: vi.fn(async () => ({ ...installed, installed: false })),
        cliInstall: vi.fn().mockRejectedValue({ kind: "exit", code: 1, stderr: "  " }),
      },
      ["installing", "install_error"],
      { cliError: "cli exited with 1" },
    ],
    [
      "an unpaired tool asks for sign-in",
      { identityGet: vi.fn(async () => ({ ...paired, state: "expired" as const })) },
      ["syncing_cli", "pairing"],
      {},
    ],
  ])("%s", async (_, patch, stages, fields) => {
    const d = deps(patch);
    const result = await run(d);
    expect(result.stages).toEqual(stages);
    expect(result.state).toMatchObject(fields);
  });

  it.each<[string, BootstrapDeps["cliEnsurePinned"], Partial<BootstrapState>]>([
    ["no active binary shows no banner", vi.fn(async () => ({ ...pinned, satisfied: false, current: null, action: "skipped" as const })), { cliStale: false, cliPin: null }],
    [
      "a soft failure shows both versions",
      vi.fn(async () => ({ ...pinned, satisfied: false, current: "0.5.1", action: "soft_fail" as const })),
      { cliStale: true, cliPin: { expected: "0.5.48", current: "0.5.1" } },
    ],
    ["a failing check shows the short banner", vi.fn().mockRejectedValue({ kind: "network", detail: "offline" }), { cliStale: true, cliPin: null }],
  ])("pin check: %s, and the app still goes on", async (_, cliEnsurePinned, fields) => {
    const result = await run(deps({ cliEnsurePinned }));
    expect(result.state).toMatchObject({ ...fields, stage: "ready" });
  });

  it("a re-run from ready passes through syncing_cli, never back to checking", async () => {
    const result = await run(deps(), { stage: "ready" });
    expect(result.stages).toEqual(["syncing_cli", "ready"]);
  });

  it.each<[string, Partial<BootstrapDeps>, Stage[]]>([
    ["cli_status", { cliStatus: vi.fn().mockRejectedValue("cli_status is not built yet") }, []],
    ["identity_get", { identityGet: vi.fn().mockRejectedValue("identity_get is not built yet") }, ["syncing_cli"]],
  ])("a failing %s rejects and leaves the stage where it stands", async (_, patch, stages) => {
    const stagesSeen: Stage[] = [];
    await expect(
      runBootstrap(deps(patch), (p) => {
        if (p.stage) stagesSeen.push(p.stage);
        return true;
      }),
    ).rejects.toMatch("is not built yet");
    expect(stagesSeen).toEqual(stages);
  });

  it("an overtaken run stops before its next command", async () => {
    const d = deps({ cliStatus: vi.fn(async () => ({ ...installed, installed: false })) });
    let current = true;
    const done = runBootstrap(d, () => current);
    current = false;
    await done;
    expect(d.cliInstall).not.toHaveBeenCalled();
    expect(d.identityGet).not.toHaveBeenCalled();
  });
});
