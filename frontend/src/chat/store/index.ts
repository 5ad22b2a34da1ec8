// The window's chat state: two stores, the stream-event reducer and the host that
// feeds them, and the rule for when a turn's reply has reached the service.
import { registerAccountStoreReset } from "../../session/account_stores";
import { conversationStore } from "./conversation_store";
import { taskStore } from "./task_store";

export * from "./types";
export * from "./conversation_store";
export * from "./task_store";
export { toChatAction, withValidActions, kEnvInputAction } from "./chat_action";
export { applyStreamEvent, appliesWhenInactive, kStreamEventNames, type StreamEvent, type StreamEventName } from "./stream_events";
export { applyTaskProgress, applyTaskStatus, taskStatusFrom, kDefaultTaskLabel } from "./task_events";
export { replyLanded, userRowLanded, ownUserRowIndex, kClockSkewMs, kLandedPrefixChars, type LandingOptions } from "./landing";
export { startChatEventHost, type ChatEventHostDeps } from "./event_host";
export { ChatEventHost } from "./ChatEventHost";

// Signing out empties both stores of this window.
registerAccountStoreReset(() => {
  conversationStore.getState().reset();
  taskStore.getState().clear();
});
