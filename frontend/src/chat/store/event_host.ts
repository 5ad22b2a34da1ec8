import { backend, type BackendClient, type Unlisten } from "../../backend/client";
import { createCommands } from "../../backend/commands";
import { resilientCleanup } from "../../backend/events";
import { conversationStore, type ConversationStore } from "./conversation_store";
import { applyStreamEvent, kStreamEventNames, type StreamEvent, type StreamEventName } from "./stream_events";
import { applyTaskProgress, applyTaskStatus } from "./task_events";
import { taskStore, type TaskStore } from "./task_store";

export interface ChatEventHostDeps {
  client?: BackendClient;
  conversations?: ConversationStore;
  tasks?: TaskStore;
  // Called when a listener cannot be registered.
  onListenError?: (error: unknown) => void;
}

// Applies the backend's chat events to the window's stores until the returned stop is
// called. One per window, started at the root of its front end.
export function startChatEventHost({
  client = backend,
  conversations = conversationStore,
  tasks = taskStore,
  onListenError,
}: ChatEventHostDeps = {}): () => void {
  const commands = createCommands(client);
  const report = (args: Parameters<typeof commands.chatDebugUiEvent>[0]) => {
    commands.chatDebugUiEvent(args).catch(() => {});
  };

  const onStream = (event: StreamEvent) => {
    const payload: unknown = event.payload;
    if (typeof payload !== "object" || payload === null) return;
    const id = event.payload.conversation_id;
    if (typeof id !== "string") return;
    const state = conversations.getState();
    const active = state.active[id] === true;
    if (event.name === "chat:chunk" && !active) {
      report({
        ev: "chunk_dropped",
        cid: id,
        mid: event.payload.message_id ?? null,
        extra: { reason: "no_active_turn", has_pending: id in state.pending },
      });
      return;
    }
    state.setPending(id, (turn) => (turn ? applyStreamEvent(turn, event, active) : turn));
  };

  const registrations: Promise<Unlisten>[] = kStreamEventNames.map((name: StreamEventName) =>
    client.listen(name, (payload) => onStream({ name, payload } as StreamEvent)),
  );
  registrations.push(client.listen("chat:task_progress", (payload) => applyTaskProgress(tasks.getState(), payload)));
  registrations.push(client.listen("chat:task_status", (payload) => applyTaskStatus(tasks.getState(), payload)));
  for (const registration of registrations) registration.catch((error: unknown) => onListenError?.(error));

  report({ ev: "host_mount" });
  const stops = registrations.map(resilientCleanup);
  return () => {
    for (const stop of stops) stop();
  };
}
