import type { JsonObject, JsonValue } from "../../backend/records";
import type { ChatAction, Message } from "./types";

export const kEnvInputAction = "env_input";

function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const nonEmptyText = (value: unknown): value is string => typeof value === "string" && value !== "";
const textOr = (value: unknown, fallback: string): string => (typeof value === "string" ? value : fallback);

// Rebuilds an action request from whatever the backend or a stored message carried;
// anything without an id and a kind is not an action.
export function toChatAction(source: unknown): ChatAction | null {
  if (!isObject(source)) return null;
  const { action_id: id, action } = source;
  if (!nonEmptyText(id) || !nonEmptyText(action)) return null;
  const payload: JsonValue | undefined = source.payload;
  const rebuilt: ChatAction = {
    action_id: id,
    action,
    title: textOr(source.title, ""),
    description: textOr(source.description, ""),
    payload: isObject(payload) ? payload : {},
    require_signature: source.require_signature === true,
    status: textOr(source.status, "pending"),
  };
  if (typeof source.error === "string") rebuilt.error = source.error;
  return rebuilt;
}

// A loaded message with its actions rebuilt; the field goes when none survives.
export function withValidActions(message: Message): Message {
  const raw: unknown = message.actions;
  if (raw === undefined) return message;
  const actions = Array.isArray(raw) ? raw.map(toChatAction).filter((a): a is ChatAction => a !== null) : [];
  const { actions: _dropped, ...rest } = message;
  return actions.length > 0 ? { ...rest, actions } : rest;
}
