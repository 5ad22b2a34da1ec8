import { useState } from "react";

import { useI18n } from "../i18n";
import { agentDisplayName } from "./agents";
import { spawnedStatus, statusBadge, taskAgent, taskLabel, type RunningTask, type SpawnedTask } from "./tasks";

const kBadgeText = { error: "Error", timeout: "Timeout", running: "Running", completed: "Completed" } as const;

export function SpawnedTaskCards({ tasks, pushed }: { tasks: readonly SpawnedTask[]; pushed: ReadonlyMap<string, string> }) {
  return (
    <div className="task-cards">
      {tasks.map((task, index) => {
        const badge = statusBadge(spawnedStatus(task, pushed));
        return (
          <div key={task.run_id || index} className="task-card">
            <span className="task-card__label" title={taskLabel(task)}>
              {taskLabel(task)}
            </span>
            <span className="task-card__agent">{agentDisplayName(taskAgent(task))}</span>
            <span className="task-card__badge" data-status={badge}>
              {kBadgeText[badge]}
            </span>
          </div>
        );
      })}
    </div>
  );
}

export function RunningTasksBar({ tasks }: { tasks: readonly RunningTask[] }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(true);
  if (tasks.length === 0) return null;
  return (
    <div className="running-tasks">
      <button type="button" className="running-tasks__header" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {tasks.length} {tasks.length === 1 ? t("chat.taskRunning") : t("chat.tasksRunning")}
        <span aria-hidden="true">{open ? "▾" : "▸"}</span>
      </button>
      {open &&
        tasks.map((task) => (
          <div key={task.runId} className="task-card">
            <span className="task-card__label" title={task.label}>
              {task.label}
            </span>
            <span className="task-card__agent">{agentDisplayName(task.agent)}</span>
            <span className="task-card__badge" data-status="running">
              {t("chat.taskRunning")}
              <span aria-hidden="true">…</span>
            </span>
          </div>
        ))}
    </div>
  );
}
