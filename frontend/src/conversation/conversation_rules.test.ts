import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { BackgroundTask, Message, PendingTurn } from "../chat/store";
import { fileKind } from "./file_kind";
import { formatCost, formatFileSize, formatTokens, relativeTime, thoughtSeconds } from "./format";
import { hasActionBar, listState, phaseKey, showPendingAgentRow, showPendingUserRow } from "./list_state";
import { revealStep, useReveal } from "./reveal";
import { pushBadge, runningTasks } from "./tasks";
import { groupToolCalls, summarizeOlder } from "./tool_groups";
import { readToolCall, toolKind, toolOutputText } from "./tool_kinds";

const msg = (over: Partial<Message>): Message => ({ id: "m", conversation_id: "c", role: "agent", content: "", status: "complete", created_at: 0, ...over });
const turn = (over: Partial<PendingTurn>): PendingTurn => ({ userText: "q", attachments: [], agentText: "", status: "streaming", turnStartedAt: 1000, ...over });

describe("numbers and times", () => {
  it.each([
    [999, "999"],
    [1000, "1k"],
    [1500, "1.5k"],
    [999_949, "999.9k"],
    [999_950, "1M"],
    [999_999, "1M"],
    [2_000_000, "2M"],
    [1_250_000, "1.3M"],
  ])("%d tokens read %s", (n, text) => expect(formatTokens(n)).toBe(text));

  it.each([
    [0.00005, "<$0.0001"],
    [0.12345, "$0.1235"],
    [0, null],
    [undefined, null],
  ])("cost %s reads %s", (cost, text) => expect(formatCost(cost)).toBe(text));

  it.each([
    [1536, "1.5 KB"],
    [1023, "1023 B"],
    [3 * 1024 ** 3, "3.0 GB"],
    [undefined, null],
  ])("file size %s reads %s", (bytes, text) => expect(formatFileSize(bytes)).toBe(text));

  it.each([
    [-5000, "chat.justNow", 0],
    [4999, "chat.justNow", 0],
    [59_000, "chat.secondsAgo", 59],
    [3_599_000, "chat.minutesAgo", 59],
    [7_200_000, "chat.hoursAgo", 2],
    [90_000_000, "chat.daysAgo", 1],
    [Number.NaN, "chat.justNow", 0],
  ])("an age of %d ms reads %s %d", (age, key, n) => expect(relativeTime(10_000_000_000 - age, 10_000_000_000)).toEqual({ key, n }));

  it("a thought of 400 ms reads one second", () => expect(thoughtSeconds(400)).toBe(1));

  it.each([
    ["chart.png", "", "image"],
    ["report.pdf", "", "pdf"],
    ["blob", "application/x-zip-compressed", "archive"],
    ["main.rs", "", "code"],
    ["x.bin", "", "other"],
  ])("%s (%s) is a %s file", (name, type, kind) => expect(fileKind(name, type)).toBe(kind));
});

describe("tool calls", () => {
  it.each([
    [{ toolName: "deploy_app", toolInput: { big: "x".repeat(300), target: "prod" } }, "Deploy App", "prod", "wrench"],
    [{ tool_name: "bash", tool_input: { command: "ls" } }, "Execute command", "ls", "terminal"],
    [{ toolName: "web_fetch", toolInput: { path: "/a" } }, "Browser", "/a", "open"],
    [{ toolName: "sessions_spawn", toolInput: { target_agent: "coder", task: "fix it" } }, "Delegate to Coder", "fix it", "person"],
    [{ toolName: "sessions_spawn", toolInput: { agent_id: "bash-bg" }, toolOutput: { output: { label: "inner" } } }, "Delegate to bash-bg", "inner", "person"],
    [{ toolName: "" }, "tool", "", "wrench"],
  ])("%j is labelled %s / %s", (raw, label, detail, glyph) => {
    expect(toolKind(readToolCall(raw, 0))).toMatchObject({ label, detail, glyph });
  });

  it("shows bash output from its output, stdout or stderr field, other tools whole", () => {
    expect(toolOutputText(readToolCall({ toolName: "bash", toolOutput: { stderr: "bad", exit: 1 } }, 0))).toBe("bad");
    expect(toolOutputText(readToolCall({ toolName: "bash", toolOutput: { exit: 1 } }, 0))).toBe('{\n  "exit": 1\n}');
    expect(toolOutputText(readToolCall({ toolName: "grep", toolOutput: "a\nb" }, 0))).toBe("a\nb");
  });

  const calls = (...statuses: (string | undefined)[]) => statuses.map((s, i) => readToolCall(s === undefined ? { toolUseId: `t${i}` } : { toolUseId: `t${i}`, toolStatus: s }, i));
  const ids = (list: { id: string }[]) => list.map((c) => c.id);

  it("shows the last of three finished calls and folds the two older ones", () => {
    const groups = groupToolCalls(calls("success", "error", "success"));
    expect(ids(groups.visible)).toEqual(["t2"]);
    expect(summarizeOlder(groups.older)).toEqual({ total: 2, success: 1, failed: 1, tail: "mixed" });
    expect(summarizeOlder(groupToolCalls(calls("error", "error", "success")).older).tail).toBe("failed");
    expect(summarizeOlder(groupToolCalls(calls("success", "success", "error")).older).tail).toBe("none");
  });

  it("a running call folds every finished one; a stored call without the page's status counts as finished", () => {
    const groups = groupToolCalls(calls("success", "running", "error", "pending"));
    expect(ids(groups.visible)).toEqual(["t1", "t3"]);
    expect(ids(groups.older)).toEqual(["t0", "t2"]);
    const stored = [readToolCall({ tool_use_id: "s", tool_status: "running" }, 0)];
    expect(groupToolCalls(stored).older).toEqual([]);
    expect(stored[0]?.status).toBe("running");
  });
});

describe("tasks", () => {
  const spawner = msg({ id: "a", spawnedTasks: [{ run_id: "r1", task: "crawl" }, { run_id: "", label: "nameless" }] });
  const bg = (over: Partial<BackgroundTask>): BackgroundTask => ({ runId: "b1", label: "bg", agentId: "main", status: "running", ...over });

  it("lists a spawned task until a push reports it finished, then the window's own tasks of this thread", () => {
    const background = [bg({}), bg({ runId: "b2", threadId: "other" }), bg({ runId: "r1" }), bg({ runId: "b3", status: "completed" })];
    expect(runningTasks([spawner], background, "c").map((t) => [t.runId, t.label])).toEqual([
      ["r1", "crawl"],
      ["b1", "bg"],
    ]);
    const done = msg({ id: "p", isPush: true, taskRunId: "r1", taskStatus: "Completed" });
    expect(runningTasks([spawner, done], [], "c")).toEqual([]);
  });

  it.each([
    [{ pushType: "task_timeout", taskStatus: "completed" }, { key: "error" }],
    [{ taskStatus: "" }, { key: "completed" }],
    [{ taskStatus: "Running" }, { key: "running" }],
    [{ taskStatus: "queued" }, { text: "queued" }],
  ])("push %j badges %j", (over, badge) => expect(pushBadge(over)).toEqual(badge));
});

describe("list and pending rows", () => {
  it.each([
    [false, null, 0, null, "skeleton"],
    [true, "boom", 0, null, "error"],
    [true, "boom", 2, null, "list"],
    [true, null, 0, null, "hero"],
    [true, "boom", 0, turn({}), "list"],
  ] as const)("loaded %s, error %s, %d messages, pending %s: %s", (loaded, error, count, pending, state) => {
    expect(listState(loaded, error, count, pending)).toBe(state);
  });

  it("an abort notice in any case has no action bar; nor has a push or an unfinished reply", () => {
    expect(hasActionBar(msg({ content: "  Task Aborted By User " }))).toBe(false);
    expect(hasActionBar(msg({ content: "hi", isPush: true }))).toBe(false);
    expect(hasActionBar(msg({ content: "hi", status: "incomplete" }))).toBe(false);
    expect(hasActionBar(msg({ content: "hi" }))).toBe(true);
  });

  const user = msg({ id: "u", role: "user", content: "q", created_at: 1100 });
  const stored = msg({ id: "a", content: "The answer begins here and goes on", created_at: 1200 });

  it.each<[string, Partial<PendingTurn>, Message[], boolean]>([
    ["a streaming reply", { agentText: "The answer" }, [user, stored], true],
    ["a stopped reply before the stored copy", { agentText: "The answer", status: "stopped" }, [user], true],
    ["a stopped reply once its stored copy arrives", { agentText: "The answer", status: "stopped" }, [user, stored], false],
    ["a finished turn that streamed nothing", { done: true }, [], false],
    ["a failed send, done at once", { status: "failed", done: true, error: "x" }, [user, stored], true],
  ])("%s: agent row shown %s", (_, over, list, shown) => {
    expect(showPendingAgentRow(turn(over), list)).toBe(shown);
  });

  it("the user row stays until the exact text is stored", () => {
    expect(showPendingUserRow(turn({ userText: "q " }), [user])).toBe(true);
    expect(showPendingUserRow(turn({}), [user])).toBe(false);
  });

  it.each<[Partial<PendingTurn>, string]>([
    [{ reconnecting: true, phase: "thinking" }, "chat.reconnecting"],
    [{ phase: "thinking", attachments: [{ path: "/a.png", media_type: "image/*" }] }, "chat.phase.looking"],
    [{ phase: "starting" }, "chat.phase.starting"],
    [{}, "chat.phase.sending"],
  ])("phase %j reads %s", (over, key) => expect(phaseKey(turn(over))).toBe(key));
});

describe("revealing streamed text", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("adds an eighth of the backlog per tick, at least one character", () => {
    expect(revealStep(0, 80)).toBe(10);
    expect(revealStep(79, 80)).toBe(80);
    expect(revealStep(90, 80)).toBe(80);
  });

  it("reveals while streaming, reports when caught up, and shows all once the turn stops", async () => {
    const reports: boolean[] = [];
    const hook = renderHook(({ text, streaming }) => useReveal(text, streaming, (r) => reports.push(r)), {
      initialProps: { text: "x".repeat(64), streaming: true },
    });
    expect(hook.result.current).toBe(0);
    await act(async () => vi.advanceTimersByTimeAsync(16));
    expect(hook.result.current).toBe(8);
    hook.rerender({ text: "x".repeat(64), streaming: false });
    expect(hook.result.current).toBe(64);
    expect(reports).toEqual([false, true]);
    hook.rerender({ text: "x".repeat(10), streaming: true });
    expect(hook.result.current).toBe(10);
  });

  it("keeps its tick while text arrives faster than the tick", async () => {
    const hook = renderHook(({ text }) => useReveal(text, true), { initialProps: { text: "" } });
    let text = "";
    for (let event = 0; event < 4; event += 1) {
      text += "x".repeat(80);
      hook.rerender({ text });
      await act(async () => vi.advanceTimersByTimeAsync(8));
    }
    // Ticks at 16 ms (160 characters in) and at 32 ms (320 in).
    expect(hook.result.current).toBe(revealStep(revealStep(0, 160), 320));
  });
});
