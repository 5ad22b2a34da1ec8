import type { EventPayloads } from "../../backend/events";
import type { JsonObject, JsonValue } from "../../backend/records";
import { kEnvInputAction, toChatAction } from "./chat_action";
import type { PendingStatus, PendingTurn, ToolCallEntry, TurnPhase, TurnUsage } from "./types";

// How one chat stream event changes the pending turn of its conversation. Pure: the
// same turn object comes back when the event changes nothing, so the store skips the
// update and nothing re-renders.

export const kStreamEventNames = [
  "chat:chunk",
  "chat:reconnecting",
  "chat:phase",
  "chat:action_request",
  "chat:thinking",
  "chat:tool",
  "chat:meta",
  "chat:interrupted",
] as const;

export type StreamEventName = (typeof kStreamEventNames)[number];

export type StreamEvent = { [K in StreamEventName]: { name: K; payload: EventPayloads[K] } }[StreamEventName];

// Reconnect notices and action requests concern a turn wherever it was started; content
// belongs only to the window whose turn is active.
export function appliesWhenInactive(name: StreamEventName): boolean {
  return name === "chat:reconnecting" || name === "chat:action_request";
}

const kPhases: ReadonlySet<unknown> = new Set<TurnPhase>(["starting", "thinking", "responding"]);
const kTerminal: ReadonlySet<PendingStatus> = new Set(["failed", "incomplete", "stopped"]);

// A stopped, timed-out or failed turn keeps its status: content still in flight when
// the turn ended is added, but must not make the turn look as if it were running again.
function streaming(turn: PendingTurn): PendingStatus {
  return kTerminal.has(turn.status) ? turn.status : "streaming";
}

const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const isObject = (value: unknown): value is JsonObject =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export function applyStreamEvent(turn: PendingTurn, event: StreamEvent, active: boolean): PendingTurn {
  if (!active && !appliesWhenInactive(event.name)) return turn;
  switch (event.name) {
    case "chat:chunk": {
      const delta: unknown = event.payload.delta;
      return { ...turn, status: streaming(turn), reconnecting: false, agentText: turn.agentText + (typeof delta === "string" ? delta : "") };
    }
    case "chat:reconnecting":
      return turn.reconnecting === true ? turn : { ...turn, reconnecting: true };
    case "chat:phase": {
      const phase = event.payload.phase;
      return !kPhases.has(phase) || turn.phase === phase ? turn : { ...turn, phase };
    }
    case "chat:action_request":
      return withAction(turn, event.payload.action);
    case "chat:thinking":
      return withThinking(turn, event.payload);
    case "chat:tool":
      return withTool(turn, event.payload.kind, event.payload.data);
    case "chat:meta":
      return withMeta(turn, event.payload);
    case "chat:interrupted":
      return interrupted(turn, event.payload);
  }
}

function withAction(turn: PendingTurn, source: JsonObject): PendingTurn {
  const action = toChatAction(source);
  if (!action || action.action !== kEnvInputAction) return turn;
  const actions = turn.actions ?? [];
  if (actions.some((a) => a.action_id === action.action_id)) return turn;
  return { ...turn, actions: [...actions, action] };
}

function withThinking(turn: PendingTurn, event: EventPayloads["chat:thinking"]): PendingTurn {
  const delta = typeof event.delta === "string" ? event.delta : "";
  const thinking = typeof event.thinking === "string" ? event.thinking : "";
  switch (event.kind) {
    case "delta":
      return delta === "" ? turn : { ...turn, status: streaming(turn), thinking: (turn.thinking ?? "") + delta };
    case "raw_delta":
      return delta === "" ? turn : { ...turn, status: streaming(turn), thinkingRaw: (turn.thinkingRaw ?? "") + delta };
    case "raw_complete":
      return thinking === "" ? turn : { ...turn, thinkingRaw: thinking };
    default: {
      const next: PendingTurn = { ...turn, thinkingComplete: true };
      if (thinking !== "") next.thinking = thinking;
      if (isNumber(event.duration_ms)) next.thinkingDurationMs = event.duration_ms;
      return next;
    }
  }
}

function withTool(turn: PendingTurn, kind: string, data: JsonObject | undefined): PendingTurn {
  if (!isObject(data)) return turn;
  const id = data.tool_use_id;
  if (typeof id !== "string" || id === "") return turn;
  const calls = turn.toolCalls ?? [];
  const index = calls.findIndex((call) => call.toolUseId === id);

  if (kind === "start") {
    // A repeated start, or one arriving after its own completion, is the same call.
    if (index >= 0) return turn;
    const entry: ToolCallEntry = {
      toolUseId: id,
      toolName: typeof data.tool_name === "string" ? data.tool_name : "",
      toolStatus: "running",
    };
    if (data.input !== undefined && data.input !== null) entry.toolInput = data.input;
    if (typeof data.context_text === "string") entry.contextText = data.context_text;
    return { ...turn, status: streaming(turn), toolCalls: [...calls, entry] };
  }

  // A result for a call this turn never started changes nothing.
  const old = calls[index];
  if (!old) return turn;
  const failed = kind !== "complete" || data.success === false;
  const entry: ToolCallEntry = { ...old, toolStatus: failed ? "error" : "success" };
  const output = firstPresent(data.output, data.error);
  if (output !== undefined) entry.toolOutput = output;
  const toolCalls = calls.slice();
  toolCalls[index] = entry;
  return { ...turn, toolCalls };
}

function firstPresent(...values: (JsonValue | undefined)[]): JsonValue | undefined {
  return values.find((value) => value !== undefined && value !== null);
}

function withMeta(turn: PendingTurn, event: EventPayloads["chat:meta"]): PendingTurn {
  const source = isObject(event.usage) ? event.usage : {};
  const usage: TurnUsage = {};
  if (isNumber(source.input_tokens)) usage.inputTokens = source.input_tokens;
  if (isNumber(source.output_tokens)) usage.outputTokens = source.output_tokens;
  const cost = isNumber(source.total_cost) ? source.total_cost : source.cost;
  if (isNumber(cost)) usage.cost = cost;
  if (source.oauth !== undefined) usage.oauth = source.oauth;
  const next: PendingTurn = { ...turn, usage };
  if (isNumber(event.cumulative_cost)) next.cumulativeCost = event.cumulative_cost;
  return next;
}

function interrupted(turn: PendingTurn, event: EventPayloads["chat:interrupted"]): PendingTurn {
  const stopped = event.stopped === true;
  const timeout = event.timeout === true;
  const status: PendingStatus = stopped ? "stopped" : timeout ? "incomplete" : "failed";
  const { error: _old, ...rest } = turn;
  const message = typeof event.message === "string" ? event.message : "";
  return !stopped && !timeout && message !== "" ? { ...rest, status, error: message } : { ...rest, status };
}
