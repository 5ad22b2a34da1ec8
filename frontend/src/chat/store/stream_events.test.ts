import type { EventPayloads } from "../../backend/events";
import { applyStreamEvent, type StreamEvent, type StreamEventName } from "./stream_events";
import type { PendingTurn } from "./types";

const cid = "c1";
const turn = (extra: Partial<PendingTurn> = {}): PendingTurn => ({
  userText: "hi",
  attachments: [],
  agentText: "",
  status: "sending",
  turnStartedAt: 1000,
  ...extra,
});

const ev = <K extends StreamEventName>(name: K, payload: Omit<EventPayloads[K], "conversation_id">): StreamEvent =>
  ({ name, payload: { conversation_id: cid, ...payload } }) as StreamEvent;

// undefined in an expectation means "the key is absent".
type Expected = { [K in keyof PendingTurn]?: PendingTurn[K] | undefined };

const envAction = { action_id: "a1", action: "env_input", title: "Key", payload: { keys: ["X"] } };
const running = { toolUseId: "t1", toolName: "ls", toolStatus: "running" as const };

describe("applyStreamEvent on an active turn", () => {
  it.each<[string, PendingTurn, StreamEvent, Expected]>([
    ["chunk appends and clears reconnecting", turn({ agentText: "He", reconnecting: true }), ev("chat:chunk", { delta: "llo" }), { agentText: "Hello", status: "streaming", reconnecting: false }],
    ["late chunk keeps a stopped turn stopped", turn({ status: "stopped", agentText: "a" }), ev("chat:chunk", { delta: "b" }), { agentText: "ab", status: "stopped" }],
    ["chunk after done still applies", turn({ done: true, status: "streaming", agentText: "a" }), ev("chat:chunk", { delta: "b" }), { agentText: "ab" }],
    ["reconnecting", turn(), ev("chat:reconnecting", {}), { reconnecting: true }],
    ["phase", turn(), ev("chat:phase", { phase: "thinking" }), { phase: "thinking" }],
    ["thinking delta", turn({ thinking: "a" }), ev("chat:thinking", { kind: "delta", delta: "b" }), { thinking: "ab", status: "streaming" }],
    ["empty thinking delta leaves status", turn(), ev("chat:thinking", { kind: "delta", delta: "" }), { status: "sending", thinking: undefined }],
    ["raw delta", turn(), ev("chat:thinking", { kind: "raw_delta", delta: "r" }), { thinkingRaw: "r", status: "streaming" }],
    ["raw complete replaces raw text", turn({ thinkingRaw: "r" }), ev("chat:thinking", { kind: "raw_complete", thinking: "full" }), { thinkingRaw: "full" }],
    ["empty raw complete keeps raw text", turn({ thinkingRaw: "r" }), ev("chat:thinking", { kind: "raw_complete", thinking: "" }), { thinkingRaw: "r" }],
    ["complete with text and duration", turn({ thinking: "a" }), ev("chat:thinking", { kind: "complete", thinking: "sum", duration_ms: 900 }), { thinking: "sum", thinkingComplete: true, thinkingDurationMs: 900 }],
    ["complete without text keeps thinking", turn({ thinking: "a" }), ev("chat:thinking", { kind: "complete" }), { thinking: "a", thinkingComplete: true, thinkingDurationMs: undefined }],
    ["tool start", turn(), ev("chat:tool", { kind: "start", data: { tool_use_id: "t1", tool_name: "ls", input: { p: 1 }, context_text: "dir" } }), { status: "streaming", toolCalls: [{ ...running, toolInput: { p: 1 }, contextText: "dir" }] }],
    ["tool start without id", turn(), ev("chat:tool", { kind: "start", data: { tool_name: "ls" } }), { toolCalls: undefined, status: "sending" }],
    ["repeated tool start is ignored", turn({ toolCalls: [running] }), ev("chat:tool", { kind: "start", data: { tool_use_id: "t1", tool_name: "other" } }), { toolCalls: [running] }],
    ["tool complete with output", turn({ toolCalls: [running] }), ev("chat:tool", { kind: "complete", data: { tool_use_id: "t1", output: "ok" } }), { toolCalls: [{ ...running, toolStatus: "success", toolOutput: "ok" }] }],
    ["tool complete with success false", turn({ toolCalls: [running] }), ev("chat:tool", { kind: "complete", data: { tool_use_id: "t1", success: false, error: "no" } }), { toolCalls: [{ ...running, toolStatus: "error", toolOutput: "no" }] }],
    ["tool error keeps old output", turn({ toolCalls: [{ ...running, toolOutput: "old" }] }), ev("chat:tool", { kind: "error", data: { tool_use_id: "t1" } }), { toolCalls: [{ ...running, toolStatus: "error", toolOutput: "old" }] }],
    ["complete for an unknown tool", turn({ toolCalls: [running] }), ev("chat:tool", { kind: "complete", data: { tool_use_id: "zz" } }), { toolCalls: [running] }],
    ["meta usage", turn(), ev("chat:meta", { usage: { input_tokens: 5, output_tokens: "x", cost: 0.2, oauth: true }, cumulative_cost: 1.5 }), { usage: { inputTokens: 5, cost: 0.2, oauth: true }, cumulativeCost: 1.5 }],
    ["meta prefers total cost, keeps old cumulative", turn({ cumulativeCost: 3 }), ev("chat:meta", { usage: { total_cost: 0.5, cost: 0.2 } }), { usage: { cost: 0.5 }, cumulativeCost: 3 }],
    ["interrupted stopped and timed out", turn(), ev("chat:interrupted", { stopped: true, timeout: true, message: "x" }), { status: "stopped", error: undefined }],
    ["interrupted by time limit", turn(), ev("chat:interrupted", { stopped: false, timeout: true, message: "x" }), { status: "incomplete", error: undefined }],
    ["interrupted by failure", turn(), ev("chat:interrupted", { stopped: false, timeout: false, message: "boom" }), { status: "failed", error: "boom" }],
    ["failure without message", turn(), ev("chat:interrupted", { stopped: false, timeout: false, message: "" }), { status: "failed", error: undefined }],
  ])("%s", (_name, before, event, expected) => {
    const snapshot = structuredClone(before);
    const after = applyStreamEvent(before, event, true);
    expect(after).toMatchObject(Object.fromEntries(Object.entries(expected).filter(([, v]) => v !== undefined)));
    for (const [key, value] of Object.entries(expected)) if (value === undefined) expect(after).not.toHaveProperty(key);
    expect(before).toEqual(snapshot); // the input is never changed in place
  });

  it("returns the same turn for events that change nothing", () => {
    const base = turn({ toolCalls: [running], reconnecting: true, phase: "thinking", actions: [] });
    for (const event of [
      ev("chat:reconnecting", {}),
      ev("chat:phase", { phase: "thinking" }),
      ev("chat:phase", { phase: "dreaming" } as unknown as EventPayloads["chat:phase"]),
      ev("chat:thinking", { kind: "raw_delta", delta: "" }),
      ev("chat:tool", { kind: "complete", data: { tool_use_id: "nope" } }),
      ev("chat:action_request", { action: { action_id: "x", action: "sign_tx" } }),
    ]) {
      expect(applyStreamEvent(base, event, true)).toBe(base);
    }
  });
});

describe("action requests", () => {
  it("adds a valid env_input action once, rebuilt with defaults", () => {
    const once = applyStreamEvent(turn(), ev("chat:action_request", { action: envAction }), true);
    const twice = applyStreamEvent(once, ev("chat:action_request", { action: { ...envAction, title: "again" } }), true);
    expect(twice.actions).toEqual([
      { action_id: "a1", action: "env_input", title: "Key", description: "", payload: { keys: ["X"] }, require_signature: false, status: "pending" },
    ]);
  });

  it.each([
    ["another kind", { action_id: "a2", action: "sign_tx" }],
    ["no id", { action: "env_input" }],
    ["empty id", { action_id: "", action: "env_input" }],
  ])("drops an action with %s", (_name, action) => {
    expect(applyStreamEvent(turn(), ev("chat:action_request", { action }), true).actions).toBeUndefined();
  });
});

describe("a turn not active in this window", () => {
  it("takes reconnect notices and action requests only", () => {
    const base = turn();
    expect(applyStreamEvent(base, ev("chat:reconnecting", {}), false).reconnecting).toBe(true);
    expect(applyStreamEvent(base, ev("chat:action_request", { action: envAction }), false).actions).toHaveLength(1);
    for (const event of [
      ev("chat:chunk", { delta: "x" }),
      ev("chat:phase", { phase: "responding" }),
      ev("chat:thinking", { kind: "delta", delta: "x" }),
      ev("chat:tool", { kind: "start", data: { tool_use_id: "t" } }),
      ev("chat:meta", { usage: { cost: 1 } }),
      ev("chat:interrupted", { stopped: true, timeout: false, message: "" }),
    ]) {
      expect(applyStreamEvent(base, event, false)).toBe(base);
    }
  });
});

describe("events out of order", () => {
  it("a tool's completion before its start is lost, and the start then runs it", () => {
    const steps = [
      ev("chat:tool", { kind: "complete", data: { tool_use_id: "t1", output: "early" } }),
      ev("chat:tool", { kind: "start", data: { tool_use_id: "t1", tool_name: "ls" } }),
      ev("chat:tool", { kind: "start", data: { tool_use_id: "t2", tool_name: "cat" } }),
      ev("chat:tool", { kind: "complete", data: { tool_use_id: "t2" } }),
    ];
    const end = steps.reduce((t, e) => applyStreamEvent(t, e, true), turn());
    expect(end.toolCalls?.map((c) => [c.toolUseId, c.toolStatus])).toEqual([
      ["t1", "running"],
      ["t2", "success"],
    ]);
  });

  it("an interruption followed by late content stays interrupted", () => {
    const steps = [
      ev("chat:chunk", { delta: "par" }),
      ev("chat:interrupted", { stopped: false, timeout: true, message: "" }),
      ev("chat:chunk", { delta: "tial" }),
      ev("chat:thinking", { kind: "delta", delta: "t" }),
      ev("chat:tool", { kind: "start", data: { tool_use_id: "t" } }),
    ];
    const end = steps.reduce((t, e) => applyStreamEvent(t, e, true), turn());
    expect(end).toMatchObject({ status: "incomplete", agentText: "partial" });
  });
});
