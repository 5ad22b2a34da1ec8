// The backend's events and their payloads, apart from the listening code so that the
// client can name them without importing what imports it.
import type { ChromeInsets, JsonObject, JsonValue } from "./records";

// Chat stream events all name the conversation they belong to; handlers act only on
// the ones of their own conversation.
interface ChatEventBase {
  conversation_id: string;
  message_id?: string;
}

export interface ChatTaskRecord {
  run_id: string;
  label: string;
  target_agent: string;
  status: string;
  thread_id: string;
}

export interface SyncProgress {
  [key: string]: JsonValue;
}

// The backend's events the page listens to, with the payloads it reads.
export interface EventPayloads {
  "sso:expired": { reason: string };
  "sso:result": { ok: boolean; error: string | null };
  "chat:chunk": ChatEventBase & { delta: string };
  "chat:reconnecting": ChatEventBase;
  "chat:phase": ChatEventBase & { phase: "starting" | "thinking" | "responding" };
  "chat:thinking": ChatEventBase & {
    kind: "delta" | "raw_delta" | "complete" | "raw_complete";
    delta?: string;
    thinking?: string;
    duration_ms?: number;
  };
  "chat:tool": ChatEventBase & { kind: "start" | "complete" | "error"; data: JsonObject };
  "chat:meta": ChatEventBase & { usage: JsonObject; cumulative_cost?: number };
  "chat:interrupted": ChatEventBase & { stopped: boolean; timeout: boolean; message: string; has_text?: boolean };
  "chat:action_request": ChatEventBase & { action: JsonObject };
  "chat:task_progress": {
    runId: string;
    eventType: string;
    label: string;
    agentId: string;
    threadId: string;
    eventData: JsonObject;
    timestamp?: JsonValue;
  };
  "chat:task_status": { tasks: ChatTaskRecord[] } | ChatTaskRecord;
  "chat:thread_title": { conversation_id: string; title: string };
  "window:focused": unknown;
  "shell:status": unknown;
  "sync:progress": SyncProgress;
  "app_upgrade:progress": { phase: string; line: string };
  "vezazarud:progress": string;
  "credit:result": { status: string; sessionId: string | null; checkout?: string | null };
  "chrome:insets": ChromeInsets;
}

export type EventName = keyof EventPayloads;
