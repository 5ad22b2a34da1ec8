import { createClient } from "../../backend/client";
import { FakeBridge } from "../../test/fake_bridge";
import { createConversationStore } from "./conversation_store";
import { startChatEventHost } from "./event_host";
import { createTaskStore } from "./task_store";
import type { PendingTurn } from "./types";

const turn: PendingTurn = { userText: "hi", attachments: [], agentText: "", status: "sending", turnStartedAt: 1 };

function setup() {
  const bridge = new FakeBridge({ chat_debug_ui_event: () => Promise.reject("log is full") });
  const conversations = createConversationStore();
  const tasks = createTaskStore();
  const stop = startChatEventHost({ client: createClient(() => bridge), conversations, tasks });
  return { bridge, conversations, tasks, stop, flush: () => new Promise((r) => setTimeout(r, 0)) };
}

describe("chat event host", () => {
  it("applies content to the active conversation and drops chunks for others", async () => {
    const { bridge, conversations, flush } = setup();
    await flush();
    const s = conversations.getState();
    s.setPending("mine", turn);
    s.setActive("mine", true);
    s.setPending("theirs", turn);

    bridge.emit("chat:chunk", { conversation_id: "mine", message_id: "m1", delta: "Hel" });
    bridge.emit("chat:chunk", { conversation_id: "theirs", message_id: "m2", delta: "x" });
    bridge.emit("chat:chunk", { conversation_id: "nobody", delta: "x" });
    bridge.emit("chat:chunk", null);
    bridge.emit("chat:phase", "garbled");
    bridge.emit("chat:reconnecting", { conversation_id: "theirs" });
    bridge.emit("chat:chunk", { conversation_id: "mine", message_id: "m1", delta: "lo" });

    const state = conversations.getState();
    expect(state.pending.mine).toMatchObject({ agentText: "Hello", status: "streaming" });
    expect(state.pending.theirs).toMatchObject({ agentText: "", reconnecting: true });
    expect(state.pending.nobody).toBeUndefined();
    const dropped = bridge.calls.filter((c) => c.name === "chat_debug_ui_event").map((c) => c.args);
    expect(dropped).toEqual([
      { ev: "host_mount" },
      { ev: "chunk_dropped", cid: "theirs", mid: "m2", extra: { reason: "no_active_turn", has_pending: true } },
      { ev: "chunk_dropped", cid: "nobody", mid: null, extra: { reason: "no_active_turn", has_pending: false } },
    ]);
  });

  it("feeds the task store and stops listening when stopped", async () => {
    const { bridge, tasks, stop, flush } = setup();
    await flush();
    bridge.emit("chat:task_status", { tasks: [{ run_id: "r", label: "L", target_agent: "a", status: "done?" }] });
    bridge.emit("chat:task_progress", { runId: "r", eventType: "agent_complete", label: "", agentId: "", threadId: "", eventData: {} });
    expect(tasks.getState().tasks.r?.status).toBe("completed");

    stop();
    await flush();
    for (const name of ["chat:chunk", "chat:interrupted", "chat:task_status", "chat:task_progress"]) {
      expect(bridge.listening(name)).toBe(0);
    }
  });
});
