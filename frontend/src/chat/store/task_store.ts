import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import type { BackgroundTask, TaskStatus } from "./types";

export interface TaskState {
  tasks: Readonly<Record<string, BackgroundTask>>;
  // Replaces the whole record of its run id.
  upsert(task: BackgroundTask): void;
  // These two change only a run id already known.
  setStatus(runId: string, status: TaskStatus): void;
  setLabel(runId: string, label: string): void;
  clear(): void;
}

export type TaskStore = StoreApi<TaskState>;

export function createTaskStore(): TaskStore {
  return createStore<TaskState>()((set, get) => {
    const change = (runId: string, patch: Partial<BackgroundTask>) => {
      const task = get().tasks[runId];
      if (!task) return;
      const next = { ...task, ...patch };
      if (next.status === task.status && next.label === task.label) return;
      set((s) => ({ tasks: { ...s.tasks, [runId]: next } }));
    };
    return {
      tasks: {},
      upsert: (task) => set((s) => ({ tasks: { ...s.tasks, [task.runId]: task } })),
      setStatus: (runId, status) => change(runId, { status }),
      setLabel: (runId, label) => change(runId, { label }),
      clear: () => set({ tasks: {} }),
    };
  });
}

export const taskStore: TaskStore = createTaskStore();

export function useTasks<T>(select: (state: TaskState) => T, store: TaskStore = taskStore): T {
  return useStore(store, select);
}
