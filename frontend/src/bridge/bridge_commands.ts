import { commands, type BackendCommands } from "../backend/commands";

// The commands the bridge and policy screens call; tests hand in their own.
export type BridgeCommands = Pick<
  BackendCommands,
  | "agentShellStatus"
  | "agentShellStart"
  | "agentShellStop"
  | "execPolicyGet"
  | "execPolicyAddAllow"
  | "execPolicyRemoveAllow"
  | "execPolicyAddDeny"
  | "execPolicyRemoveDeny"
  | "filePolicyGet"
  | "filePolicyAddPath"
  | "filePolicyRemovePath"
  | "syncPickFolder"
  | "identityGet"
>;

export const liveBridgeCommands: BridgeCommands = commands;

// Every start these screens make: the launch options are never offered here.
export const kPlainLaunch = { foreground: false, yolo: false } as const;
