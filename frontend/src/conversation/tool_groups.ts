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

// Calls in a row that read alike (same label, detail and status) are drawn as one row
// with their count: an agent, or a service, may send thousands of the same call, and a
// row each kept the page laying out rows for a minute.
export interface ToolRun {
  call: ToolCallView;  // the last of the run: its output is the newest
  count: number;
}

export function coalesceToolCalls(calls: readonly ToolCallView[], key: (call: ToolCallView) => string): ToolRun[] {
  const runs: ToolRun[] = [];
  let lastKey: string | null = null;
  for (const call of calls) {
    const callKey = `${call.status}\u0000${key(call)}`;
    const last = runs[runs.length - 1];
    if (last !== undefined && callKey === lastKey) runs[runs.length - 1] = { call, count: last.count + 1 };
    else runs.push({ call, count: 1 });
    lastKey = callKey;
  }
  return runs;
}

// The rows kept in sight while calls run; the ones before fold under a line counting them.
export const kMaxToolRows = 8;
// Rows drawn at once when a folded list is opened; each "show more" draws as many again.
export const kToolRowsStep = 50;
