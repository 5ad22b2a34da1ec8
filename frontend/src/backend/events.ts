import { useEffect, useRef } from "react";

import { backend, type BackendClient, type Unlisten } from "./client";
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
  "credit:result": { status: string; sessionId: string | null };
  "chrome:insets": ChromeInsets;
}

export type EventName = keyof EventPayloads;

export function listen<K extends EventName>(
  event: K,
  handler: (payload: EventPayloads[K]) => void,
  client: BackendClient = backend,
): Promise<Unlisten> {
  return client.listen(event, handler);
}

// Stopping a listener whose registration may still be under way, may have failed, or
// whose page is going away: wait for it, unlisten, and let nothing escape.
export function resilientCleanup(registration: Promise<Unlisten>): () => void {
  return () => {
    registration.then(
      (unlisten) => {
        try {
          unlisten();
        } catch {
          // The listener is already gone; there is nothing left to stop.
        }
      },
      () => {},
    );
  };
}

export interface BackendEventOptions {
  client?: BackendClient;
  // Called when registering fails; without it the failure is left unhandled and reaches
  // the page's global error capture.
  onListenError?: (error: unknown) => void;
}

// Listens from mount to unmount. The latest handler is always the one called, so a
// handler that closes over changing state does not re-register the listener.
export function useBackendEvent<K extends EventName>(
  event: K,
  handler: (payload: EventPayloads[K]) => void,
  { client = backend, onListenError }: BackendEventOptions = {},
): void {
  const latest = useRef(handler);
  const onError = useRef(onListenError);
  useEffect(() => {
    latest.current = handler;
    onError.current = onListenError;
  });
  useEffect(() => {
    const registration = client.listen(event, (payload) => latest.current(payload));
    if (onError.current) registration.catch((error: unknown) => onError.current?.(error));
    return resilientCleanup(registration);
  }, [event, client]);
}

// The page's own event carrying every uncaught error to the error panel.
export const kAppErrorEvent = "app:error";

export function reportAppError(error: unknown, target: EventTarget = window): void {
  target.dispatchEvent(new CustomEvent(kAppErrorEvent, { detail: error }));
}

export function onAppError(handler: (error: unknown) => void, target: EventTarget = window): () => void {
  const listener = (event: Event) => handler((event as CustomEvent<unknown>).detail);
  target.addEventListener(kAppErrorEvent, listener);
  return () => target.removeEventListener(kAppErrorEvent, listener);
}
