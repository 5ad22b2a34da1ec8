import { useEffect, useRef } from "react";

import { backend, type BackendClient, type Unlisten } from "./client";
import type { EventName, EventPayloads } from "./event_types";

export type { ChatTaskRecord, EventName, EventPayloads, SyncProgress } from "./event_types";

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
