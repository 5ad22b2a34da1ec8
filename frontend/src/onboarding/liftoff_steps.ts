// The guide's steps and how the user moves through them.

export const kSteps = ["welcome", "cli", "pair", "files", "daemon", "done"] as const;
export type Step = (typeof kSteps)[number];

// The four steps the head's dots stand for.
export const kDottedSteps: readonly Step[] = ["cli", "pair", "files", "daemon"];

export interface WizardPosition {
  index: number;
  direction: 1 | -1;
}

export const kStartPosition: WizardPosition = { index: 0, direction: 1 };

export function stepAt(position: WizardPosition): Step {
  return kSteps[position.index] ?? "welcome";
}

export function move(position: WizardPosition, by: 1 | -1): WizardPosition {
  const index = Math.min(kSteps.length - 1, Math.max(0, position.index + by));
  return { index, direction: by };
}

// The share of the rail filled at this step (0 on "welcome", 1 on "done").
export function railProgress(position: WizardPosition): number {
  return position.index / (kSteps.length - 1);
}

export interface NavBar {
  shown: boolean;
  skip: boolean;
  nextEnabled: boolean;
}

// Next waits for the tool on "cli" and for pairing on "pair"; only "files" and "daemon"
// may be skipped, so the first run cannot end without a tool and a pairing.
export function navBar(step: Step, ready: { cli: boolean; pair: boolean }): NavBar {
  const shown = step !== "welcome" && step !== "done";
  const skip = step === "files" || step === "daemon";
  const nextEnabled = step === "cli" ? ready.cli : step === "pair" ? ready.pair : true;
  return { shown, skip, nextEnabled };
}

export type DotState = "done" | "active" | "todo";

export function dotState(dot: Step, current: Step): DotState {
  const at = kSteps.indexOf(dot);
  const now = kSteps.indexOf(current);
  return at < now ? "done" : at === now ? "active" : "todo";
}

// The files step lists one chip per path, read entries first in file order.
export function allowedPaths(readAllow: readonly string[], writeAllow: readonly string[]): string[] {
  return [...new Set([...readAllow, ...writeAllow])];
}
