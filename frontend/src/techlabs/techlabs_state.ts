import type { VezazarudActionResult, VezazarudStatus } from "../backend/records";

export type VezazarudAction = "install" | "model" | "start" | "stop";
export type VezazarudBusy = "refresh" | VezazarudAction | null;

export const kActionFailed = "action failed";
export const kMinUsefulRamGb = 24;

// What one action leaves in the pane: its output, or the error that it reported.
export interface ActionOutcome {
  output: string | null;
  error: string | null;
}

export function actionOutcome(result: VezazarudActionResult): ActionOutcome {
  const text = typeof result.output === "string" ? result.output.trim() : "";
  if (result.ok === true) return { output: text === "" ? null : text, error: null };
  return { output: null, error: text === "" ? kActionFailed : text };
}

export interface MachineCheck {
  id: "arm64" | "ram" | "sip" | "macos";
  met: boolean;
}

// Memory the machine does not report (0) is not held against it.
export function machineChecks(status: VezazarudStatus): MachineCheck[] {
  return [
    { id: "arm64", met: status.arm64 === true },
    { id: "ram", met: status.ramGb === 0 || status.ramGb >= kMinUsefulRamGb },
    { id: "sip", met: status.sipEnabled === true },
    { id: "macos", met: true },
  ];
}

// An installer line the backend marks as coming from standard error.
export function logLine(line: string): { text: string; stderr: boolean } {
  return line.startsWith("stderr|") ? { text: line.slice("stderr|".length), stderr: true } : { text: line, stderr: false };
}
