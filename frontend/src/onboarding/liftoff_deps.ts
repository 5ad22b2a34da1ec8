import type { Unlisten } from "../backend/client";
import { commands } from "../backend/commands";
import { listen } from "../backend/events";
import type { AgentShellStatus, CliStatus, FilePolicyView, Identity } from "../backend/records";
import { pairWithBundle, type PairWithBundle } from "../session/bundle";

// What the guide's steps ask of the backend; tests hand in fakes.
export interface LiftoffDeps {
  cliStatus(): Promise<CliStatus>;
  cliInstall(): Promise<unknown>;
  identityGet(): Promise<Identity>;
  identityPair: PairWithBundle;
  filePolicyGet(): Promise<FilePolicyView>;
  filePolicyAddPath(path: string): Promise<unknown>;
  filePolicyRemovePath(path: string): Promise<unknown>;
  agentShellStatus(): Promise<AgentShellStatus>;
  agentShellStart(): Promise<unknown>;
  agentShellStop(): Promise<unknown>;
  agentShellRestart(): Promise<unknown>;
  // Calls `handler` whenever the bridge's daemon comes up or goes away, a start's answer
  // included or not: a daemon may take its lock only after its start has answered.
  onShellStatus(handler: () => void): Promise<Unlisten>;
  onboardingComplete(): Promise<unknown>;
}

// The guide starts the bridge in its plain form: in the background, asking before risky
// commands.
const kPlainBridge = { foreground: false, yolo: false };

export const liveLiftoffDeps: LiftoffDeps = {
  cliStatus: () => commands.cliStatus(),
  cliInstall: () => commands.cliInstall(),
  identityGet: () => commands.identityGet(),
  identityPair: pairWithBundle,
  filePolicyGet: () => commands.filePolicyGet(),
  filePolicyAddPath: (path) => commands.filePolicyAddPath({ path, read: true, write: true }),
  filePolicyRemovePath: (path) => commands.filePolicyRemovePath({ path }),
  agentShellStatus: () => commands.agentShellStatus(),
  agentShellStart: () => commands.agentShellStart(kPlainBridge),
  agentShellStop: () => commands.agentShellStop(),
  agentShellRestart: () => commands.agentShellRestart(kPlainBridge),
  onShellStatus: (handler) => listen("shell:status", () => handler()),
  onboardingComplete: () => commands.onboardingComplete(),
};
