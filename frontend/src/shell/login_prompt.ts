import type { Stage } from "../onboarding/bootstrap";

// Whether the gate prompts a first sign-in, re-runs the start-up sequence because a
// session arrived while pairing, or does nothing.

export interface LoginPromptInput {
  stage: Stage;
  firstPollComplete: boolean;
  hasSession: boolean;
  justPaired: boolean;
  loggedOut: boolean;
  reason: string | null;
  refreshAttempted: boolean;
}

export type LoginPromptAction = "none" | "refresh" | "prompt";

export interface LoginPromptDecision {
  action: LoginPromptAction;
  // The refresh-attempted flag after this decision.
  refreshAttempted: boolean;
}

export function decideLoginPrompt(input: LoginPromptInput): LoginPromptDecision {
  // Once the session is gone again, a later one may cause another re-run.
  const attempted = !input.hasSession && !input.justPaired ? false : input.refreshAttempted;
  const sessionArrived = input.justPaired || input.hasSession;
  if (input.stage !== "pairing" || input.loggedOut) return { action: "none", refreshAttempted: attempted };
  if (sessionArrived && !attempted) return { action: "refresh", refreshAttempted: true };
  // A sign-in that just succeeded is still re-running the start-up sequence; prompting now
  // would replace the card's "Paired" with a first sign-in the user has just made.
  if (!input.firstPollComplete || input.reason !== null || input.justPaired) {
    return { action: "none", refreshAttempted: attempted };
  }
  return { action: "prompt", refreshAttempted: attempted };
}
