import type { JsonValue } from "../backend/records";
import type { BackgroundTask, Message } from "../chat/store";

// Tasks an agent reply started, what the pushed results say about them, and which of
// them still run.

export interface SpawnedTask {
  run_id: string;
  label: string;
  task: string;
  target_agent: string;
  agent_id: string;
  status: string;
}

const text = (value: JsonValue | undefined): string => (typeof value === "string" ? value : "");

export function readSpawnedTasks(raw: JsonValue | undefined): SpawnedTask[] {
  if (!Array.isArray(raw)) return [];
  return raw
    .filter((item): item is Record<string, JsonValue> => typeof item === "object" && item !== null && !Array.isArray(item))
    .map((item) => ({
      run_id: text(item.run_id),
      label: text(item.label),
      task: text(item.task),
      target_agent: text(item.target_agent),
      agent_id: text(item.agent_id),
      status: text(item.status),
    }));
}

export const taskLabel = (task: SpawnedTask): string => task.label || task.task || "Task";
export const taskAgent = (task: SpawnedTask): string => task.target_agent || task.agent_id;

// The latest status a pushed result gave each run id.
export function pushedStatuses(messages: readonly Message[]): Map<string, string> {
  const statuses = new Map<string, string>();
  for (const m of messages) {
    if (m.isPush === true && m.taskRunId && m.taskStatus) statuses.set(m.taskRunId, m.taskStatus);
  }
  return statuses;
}

export function spawnedStatus(task: SpawnedTask, pushed: ReadonlyMap<string, string>): string {
  return (pushed.get(task.run_id) ?? (task.status || "running")).toLowerCase();
}

export type BadgeKind = "error" | "timeout" | "running" | "completed";

export function statusBadge(status: string): BadgeKind {
  if (status === "error") return "error";
  if (status === "timeout") return "timeout";
  if (status === "running" || status === "pending") return "running";
  return "completed";
}

export interface RunningTask {
  runId: string;
  label: string;
  agent: string;
}

const kFinished = new Set(["completed", "success", "error", "timeout"]);

// The bar above the list: spawned tasks not reported finished, then the window's
// background tasks of this conversation; each run once.
export function runningTasks(messages: readonly Message[], background: readonly BackgroundTask[], conversationId: string): RunningTask[] {
  const pushed = pushedStatuses(messages);
  const out: RunningTask[] = [];
  const seen = new Set<string>();
  const add = (task: RunningTask) => {
    if (seen.has(task.runId)) return;
    seen.add(task.runId);
    out.push(task);
  };
  for (const m of messages) {
    if (m.role !== "agent") continue;
    for (const task of readSpawnedTasks(m.spawnedTasks)) {
      if (task.run_id === "" || kFinished.has(spawnedStatus(task, pushed))) continue;
      add({ runId: task.run_id, label: taskLabel(task), agent: taskAgent(task) });
    }
  }
  for (const task of background) {
    if (task.status !== "running") continue;
    if (task.threadId && task.threadId !== conversationId) continue;
    add({ runId: task.runId, label: task.label, agent: task.agentId });
  }
  return out;
}

export type PushKind = "error" | "scheduled" | "done";

export function pushKind(m: Pick<Message, "pushType" | "taskStatus">): PushKind {
  if (m.pushType === "task_error" || m.pushType === "task_timeout" || m.taskStatus === "error") return "error";
  if (m.pushType?.startsWith("scheduled_")) return "scheduled";
  return "done";
}

// null: the badge says "Error"; a badge key or the status itself otherwise.
export function pushBadge(m: Pick<Message, "pushType" | "taskStatus">): { key: "error" | "completed" | "running" } | { text: string } {
  if (pushKind(m) === "error") return { key: "error" };
  const status = (m.taskStatus ?? "").toLowerCase();
  if (status === "" || status === "completed" || status === "success") return { key: "completed" };
  if (status === "running") return { key: "running" };
  return { text: m.taskStatus ?? "" };
}
