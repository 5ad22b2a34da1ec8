import { applyTaskProgress, applyTaskStatus } from "./task_events";
import { createTaskStore } from "./task_store";
import type { EventPayloads } from "../../backend/events";

const progress = (extra: Partial<EventPayloads["chat:task_progress"]>): EventPayloads["chat:task_progress"] => ({
  runId: "r1",
  eventType: "agent_start",
  label: "Index repo",
  agentId: "ag",
  threadId: "",
  eventData: {},
  ...extra,
});

describe("task progress", () => {
  it("starts, relabels and ends a task", () => {
    const store = createTaskStore();
    applyTaskProgress(store.getState(), progress({ label: "", threadId: "th" }));
    expect(store.getState().tasks.r1).toEqual({ runId: "r1", label: "Background task", agentId: "ag", status: "running", threadId: "th" });
    applyTaskProgress(store.getState(), progress({ eventType: "label_update", eventData: { new_label: "Renamed" } }));
    applyTaskProgress(store.getState(), progress({ eventType: "label_update", eventData: { new_label: 7 } }));
    applyTaskProgress(store.getState(), progress({ eventType: "agent_timeout" }));
    expect(store.getState().tasks.r1).toMatchObject({ label: "Renamed", status: "error" });
  });

  it("ignores events without a run id, of unknown types, or for unknown runs", () => {
    const store = createTaskStore();
    applyTaskProgress(store.getState(), progress({ runId: "" }));
    applyTaskProgress(store.getState(), progress({ eventType: "agent_complete", runId: "ghost" }));
    applyTaskProgress(store.getState(), progress({ eventType: "agent_dance" }));
    applyTaskProgress(store.getState(), null as unknown as EventPayloads["chat:task_progress"]);
    expect(store.getState().tasks).toEqual({});
  });
});

describe("task status frames", () => {
  it.each([
    ["SUCCESS", "completed"],
    ["completed", "completed"],
    ["Failed", "error"],
    ["error", "error"],
    ["timeout", "timeout"],
    ["queued", "running"],
    [undefined, "running"],
  ])("maps status %s to %s", (status, expected) => {
    const store = createTaskStore();
    applyTaskStatus(store.getState(), { run_id: "r", label: "L", target_agent: "a", status, thread_id: "t" } as EventPayloads["chat:task_status"]);
    expect(store.getState().tasks.r).toEqual({ runId: "r", label: "L", agentId: "a", status: expected, threadId: "t" });
  });

  it("takes every task of a list and skips those without a run id", () => {
    const store = createTaskStore();
    const frame = { tasks: [{ run_id: "a", status: "running" }, { label: "no id" }, { run_id: "", status: "x" }, { run_id: "b", label: 3 }] };
    applyTaskStatus(store.getState(), frame as unknown as EventPayloads["chat:task_status"]);
    expect(Object.keys(store.getState().tasks)).toEqual(["a", "b"]);
    expect(store.getState().tasks.b).toEqual({ runId: "b", label: "", agentId: "", status: "running" });
  });
});
