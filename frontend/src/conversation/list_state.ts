import { replyLanded, userRowLanded, type Message, type PendingTurn } from "../chat/store";

// What the list area shows, and which rows of the turn in flight are still needed.

export type ListState = "skeleton" | "error" | "hero" | "list";

export function listState(loaded: boolean, loadError: string | null, messageCount: number, pending: PendingTurn | null): ListState {
  if (!loaded) return "skeleton";
  const empty = messageCount === 0 && pending === null;
  if (empty && loadError) return "error";
  if (empty) return "hero";
  return "list";
}

export function byTime(messages: readonly Message[]): Message[] {
  return [...messages].sort((a, b) => a.created_at - b.created_at);
}

const kAbortTexts = new Set(["task aborted by user", "任务被用户中止"]);

export function isAbortNotice(content: string): boolean {
  // A notice is a few words: a reply of megabytes is not lowered whole to find that out.
  return content.length < 64 && kAbortTexts.has(content.trim().toLowerCase());
}

export function hasActionBar(m: Message): boolean {
  return m.role === "agent" && m.content !== "" && m.status === "complete" && m.isPush !== true && !isAbortNotice(m.content);
}

// The user's row of the turn stays until the service's copy of it is in the list.
export function showPendingUserRow(turn: PendingTurn, messages: readonly Message[]): boolean {
  return !userRowLanded(turn, messages);
}

// The reply row goes once the turn is over and the service holds the reply. A failed
// turn keeps its row (and its Retry) until the next turn replaces it.
export function showPendingAgentRow(turn: PendingTurn, messages: readonly Message[]): boolean {
  if (turn.status === "failed") return true;
  const terminal = turn.done === true || turn.status === "stopped" || turn.status === "incomplete";
  if (!terminal) return true;
  if (turn.agentText.trim() === "") return false;
  return !replyLanded(turn, messages);
}

export type PhaseKey = "chat.reconnecting" | "chat.phase.looking" | "chat.phase.thinking" | "chat.phase.starting" | "chat.phase.sending";

export function phaseKey(turn: PendingTurn): PhaseKey {
  if (turn.reconnecting === true) return "chat.reconnecting";
  if (turn.phase === "thinking") return turn.attachments.length > 0 ? "chat.phase.looking" : "chat.phase.thinking";
  if (turn.phase === "starting") return "chat.phase.starting";
  return "chat.phase.sending";
}
