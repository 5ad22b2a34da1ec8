import type { Message, PendingTurn } from "./types";

// Whether the service's copy of a turn has arrived in a loaded message list.
//
// A reply counts only when it was written after the turn's own user message: a short
// reply ("OK") also begins many older answers, and matching one of those would drop a
// turn whose reply is still on its way. The service's clock may run behind or ahead of
// ours, so the turn's start is compared with some slack; once the user row is found,
// its own time (on the service's clock) is the line the reply must not be older than.

export const kLandedPrefixChars = 60;
export const kClockSkewMs = 120_000;

export interface LandingOptions {
  skewMs?: number;
}

// The newest user message holding exactly the text of this turn, written no earlier
// than the turn began (less the slack); its index in the list, or -1.
export function ownUserRowIndex(turn: PendingTurn, messages: readonly Message[], { skewMs = kClockSkewMs }: LandingOptions = {}): number {
  const since = turn.turnStartedAt - skewMs;
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const m = messages[i];
    if (m && m.role === "user" && m.content === turn.userText && m.created_at >= since) return i;
  }
  return -1;
}

export function userRowLanded(turn: PendingTurn, messages: readonly Message[], options: LandingOptions = {}): boolean {
  return ownUserRowIndex(turn, messages, options) >= 0;
}

export function replyLanded(turn: PendingTurn, messages: readonly Message[], options: LandingOptions = {}): boolean {
  const head = turn.agentText.trim().slice(0, kLandedPrefixChars);
  const { skewMs = kClockSkewMs } = options;
  const own = ownUserRowIndex(turn, messages, options);
  const userRow = messages[own];
  const notBefore = userRow ? userRow.created_at : turn.turnStartedAt - skewMs;
  return messages.some(
    (m, i) => m.role === "agent" && i > own && m.created_at >= notBefore && m.content.trim().startsWith(head),
  );
}
