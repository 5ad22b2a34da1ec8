import { withValidActions, type Message, type PendingTurn } from "../store";

// Messages as the controller stores them: the service's list read defensively, merged
// with what only this window knows, and the local rows it adds itself.

const kLocalUserPrefix = "local-user-";

function isMessage(value: unknown): value is Message {
  if (typeof value !== "object" || value === null) return false;
  const m = value as Record<string, unknown>;
  return typeof m.id === "string" && typeof m.role === "string" && typeof m.created_at === "number";
}

export class MessageListError extends Error {
  override readonly name = "MessageListError";
}

// The reply of `chat_messages_list`: a list of records; anything else is a failed load.
export function readMessageList(reply: unknown): Message[] {
  if (!Array.isArray(reply)) throw new MessageListError("chat_messages_list: the reply is not a list");
  return reply.filter(isMessage).map((m) => withValidActions({ ...m, content: typeof m.content === "string" ? m.content : "" }));
}

// Rows the service does not return yet but this window must not lose: agent replies it
// finalized itself and user rows it added locally stay after the returned list.
export function mergeLoaded(stored: readonly Message[] | undefined, loaded: Message[]): Message[] {
  if (!stored || stored.length === 0) return loaded;
  const ids = new Set(loaded.map((m) => m.id));
  const kept = stored.filter((m) => !ids.has(m.id) && (m.role === "agent" || m.id.startsWith(kLocalUserPrefix)));
  return kept.length === 0 ? loaded : [...loaded, ...kept];
}

export function sameList(a: readonly Message[] | undefined, b: readonly Message[]): boolean {
  return a !== undefined && JSON.stringify(a) === JSON.stringify(b);
}

export function finalizedReply(conversationId: string, turn: PendingTurn, now: number): Message {
  const reply: Message = {
    id: turn.messageId ?? `local-${conversationId}-${now}`,
    conversation_id: conversationId,
    role: "agent",
    content: turn.agentText,
    status: "complete",
    created_at: now,
  };
  if (turn.thinking !== undefined) reply.thinking = turn.thinking;
  if (turn.thinkingRaw !== undefined) reply.thinkingRaw = turn.thinkingRaw;
  if (turn.thinkingDurationMs !== undefined) reply.thinkingDurationMs = turn.thinkingDurationMs;
  if (turn.toolCalls && turn.toolCalls.length > 0) reply.toolCalls = turn.toolCalls;
  return reply;
}

export function localUserRow(conversationId: string, text: string, now: number): Message {
  return { id: `${kLocalUserPrefix}${conversationId}-${now}`, conversation_id: conversationId, role: "user", content: text, status: "complete", created_at: now };
}

// The user message a regeneration starts again from: the nearest earlier one that the
// user wrote (pushes are the service's), when it has anything to send.
export function regenerationSource(list: readonly Message[], agentId: string): { index: number; message: Message } | null {
  const at = list.findIndex((m) => m.id === agentId);
  if (at <= 0) return null;
  for (let i = at - 1; i >= 0; i -= 1) {
    const m = list[i];
    if (!m || m.role !== "user" || m.isPush === true) continue;
    if (m.content.trim() === "" && imagePaths(m).length === 0) return null;
    return { index: i, message: m };
  }
  return null;
}

export const imagePaths = (m: Pick<Message, "attachments">): string[] => (m.attachments ?? []).map((a) => a.path);

// Agent replies with text: the messages the feedback query asks about.
export const feedbackIds = (list: readonly Message[]): string[] =>
  list.filter((m) => m.role === "agent" && m.content !== "").map((m) => m.id);
