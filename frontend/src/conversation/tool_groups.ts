import type { ToolCallView } from "./tool_kinds";

// Which tool rows stay in sight: the running ones while any run, else the last one;
// everything else folds under a header that counts it.

export interface ToolGroups {
  visible: ToolCallView[];
  older: ToolCallView[];
}

const isActive = (call: ToolCallView) => call.groupStatus === "running" || call.groupStatus === "pending";

export function groupToolCalls(calls: readonly ToolCallView[]): ToolGroups {
  const active: ToolCallView[] = [];
  const finished: ToolCallView[] = [];
  for (const call of calls) (isActive(call) ? active : finished).push(call);
  if (active.length > 0) return { visible: active, older: finished };
  return { visible: finished.slice(-1), older: finished.slice(0, -1) };
}

export interface OlderSummary {
  total: number;
  success: number;
  failed: number;
  // "mixed" adds both counts; "failed" says every one of them failed.
  tail: "none" | "mixed" | "failed";
}

export function summarizeOlder(older: readonly ToolCallView[]): OlderSummary {
  const success = older.filter((c) => c.groupStatus === "success").length;
  const failed = older.filter((c) => c.groupStatus === "error").length;
  const tail = success > 0 && failed > 0 ? "mixed" : failed > 0 ? "failed" : "none";
  return { total: older.length, success, failed, tail };
}
