import type { EventPayloads } from "../../backend/events";
import type { BackgroundTask, TaskStatus } from "./types";
import type { TaskState } from "./task_store";

// The live task websocket's events as changes to the window's background tasks.

type TaskOps = Pick<TaskState, "upsert" | "setStatus" | "setLabel">;

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export const kDefaultTaskLabel = "Background task";

export function applyTaskProgress(ops: TaskOps, event: EventPayloads["chat:task_progress"]): void {
  if (!isRecord(event)) return;
  const runId = text(event.runId);
  if (runId === "") return;
  switch (event.eventType) {
    case "agent_start": {
      const task: BackgroundTask = {
        runId,
        label: text(event.label) || kDefaultTaskLabel,
        agentId: text(event.agentId),
        status: "running",
      };
      if (text(event.threadId) !== "") task.threadId = event.threadId;
      ops.upsert(task);
      return;
    }
    case "label_update": {
      const label: unknown = isRecord(event.eventData) ? event.eventData.new_label : undefined;
      if (typeof label === "string") ops.setLabel(runId, label);
      return;
    }
    case "agent_complete":
      ops.setStatus(runId, "completed");
      return;
    case "agent_error":
    case "agent_timeout":
      ops.setStatus(runId, "error");
      return;
  }
}

export function taskStatusFrom(value: unknown): TaskStatus {
  switch (text(value).toLowerCase()) {
    case "completed":
    case "success":
      return "completed";
    case "error":
    case "failed":
      return "error";
    case "timeout":
      return "timeout";
    default:
      return "running";
  }
}

export function applyTaskStatus(ops: TaskOps, event: EventPayloads["chat:task_status"]): void {
  const frame: unknown = event;
  if (!isRecord(frame)) return;
  const elements: unknown[] = Array.isArray(frame.tasks) ? frame.tasks : "run_id" in frame ? [frame] : [];
  for (const element of elements) {
    if (!isRecord(element)) continue;
    const runId = text(element.run_id);
    if (runId === "") continue;
    const task: BackgroundTask = {
      runId,
      label: text(element.label),
      agentId: text(element.target_agent),
      status: taskStatusFrom(element.status),
    };
    if (typeof element.thread_id === "string") task.threadId = element.thread_id;
    ops.upsert(task);
  }
}
