import type { JsonObject, JsonValue, WorkspaceFileRef } from "../../backend/records";

// The chat records a window keeps. Messages come from `chat_messages_list` with the
// fields the conversation view reads; the rest of a record rides along untouched.

export interface MessageAttachment {
  path: string;
  media_type: string;
}

export type ToolStatus = "running" | "success" | "error";

export interface ToolCallEntry {
  toolUseId: string;
  toolName: string;
  toolStatus: ToolStatus;
  toolInput?: JsonValue;
  contextText?: string;
  toolOutput?: JsonValue;
}

// An action request the agent attached to a turn (only "env_input" is ever shown).
export interface ChatAction {
  action_id: string;
  action: string;
  title: string;
  description: string;
  payload: JsonObject;
  require_signature: boolean;
  status: string;
  error?: string;
}

export interface TurnUsage {
  inputTokens?: number;
  outputTokens?: number;
  cost?: number;
  oauth?: JsonValue;
}

export type MessageRole = "user" | "agent";

export interface Message {
  id: string;
  conversation_id: string;
  role: MessageRole | (string & {});
  content: string;
  status: string;
  created_at: number;
  error?: string | null;
  attachments?: MessageAttachment[];
  actions?: ChatAction[];
  thinking?: string | null;
  thinkingRaw?: string | null;
  thinkingDurationMs?: number | null;
  toolCalls?: ToolCallEntry[];
  usage?: TurnUsage | null;
  model?: string | null;
  isPush?: boolean;
  pushType?: string | null;
  taskLabel?: string | null;
  taskRunId?: string | null;
  taskStatus?: string | null;
  pushTitle?: string | null;
  spawnedTasks?: JsonValue;
  fileBlocks?: WorkspaceFileRef[];
}

export type PendingStatus = "sending" | "streaming" | "failed" | "incomplete" | "stopped";
export type TurnPhase = "starting" | "thinking" | "responding";

export interface PendingTurn {
  userText: string;
  attachments: MessageAttachment[];
  fileBlocks?: WorkspaceFileRef[];
  agentText: string;
  status: PendingStatus;
  turnStartedAt: number;
  done?: boolean;
  messageId?: string;
  error?: string;
  reconnecting?: boolean;
  phase?: TurnPhase;
  thinking?: string;
  thinkingRaw?: string;
  thinkingComplete?: boolean;
  thinkingDurationMs?: number;
  toolCalls?: ToolCallEntry[];
  actions?: ChatAction[];
  usage?: TurnUsage;
  cumulativeCost?: number;
}

export type TaskStatus = "running" | "completed" | "error" | "timeout";

export interface BackgroundTask {
  runId: string;
  label: string;
  agentId: string;
  status: TaskStatus;
  threadId?: string;
}
