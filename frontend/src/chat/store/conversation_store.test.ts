import { createConversationStore } from "./conversation_store";
import type { Message, PendingTurn } from "./types";

const turn: PendingTurn = { userText: "hi", attachments: [], agentText: "", status: "sending", turnStartedAt: 1 };
const message: Message = { id: "m", conversation_id: "c", role: "user", content: "hi", status: "complete", created_at: 1 };

describe("ConversationStore", () => {
  it("changes nothing, and notifies no one, when a value is unchanged", () => {
    const store = createConversationStore();
    store.getState().setPending("c", turn);
    store.getState().setActive("c", true);
    store.getState().setLoaded("c", true);
    const listener = vi.fn();
    store.subscribe(listener);
    store.getState().setPending("c", (old) => old);
    store.getState().setPending("c", turn);
    store.getState().setPending("other", null);
    store.getState().setActive("c", true);
    store.getState().setActive("other", false);
    store.getState().setLoaded("c", true);
    expect(listener).not.toHaveBeenCalled();
  });

  it("updates, removes and forgets one conversation without touching another", () => {
    const store = createConversationStore();
    const s = () => store.getState();
    for (const id of ["c", "d"]) {
      s().setPending(id, turn);
      s().setMessages(id, [message]);
      s().setLoaded(id, true);
      s().setActive(id, true);
      s().bumpRefresh(id);
    }
    s().bumpRefresh("c");
    s().setPending("c", (old) => (old ? { ...old, agentText: "x" } : old));
    expect(s().pending.c?.agentText).toBe("x");
    expect(s().refreshTick).toEqual({ c: 2, d: 1 });

    s().forget("c");
    for (const map of [s().messages, s().pending, s().loaded, s().active, s().refreshTick]) {
      expect(Object.keys(map)).toEqual(["d"]);
    }
    s().setPending("d", null);
    expect(s().pending).toEqual({});
    s().reset();
    expect([s().messages, s().loaded, s().active, s().refreshTick]).toEqual([{}, {}, {}, {}]);
  });
});

describe("sign-out", () => {
  it("empties the window's conversation and task stores", async () => {
    const { conversationStore, taskStore } = await import("./index");
    const { resetAccountStores } = await import("../../session/account_stores");
    conversationStore.getState().setPending("c", turn);
    conversationStore.getState().setMessages("c", [message]);
    taskStore.getState().upsert({ runId: "r", label: "", agentId: "", status: "running" });
    resetAccountStores();
    expect([conversationStore.getState().pending, conversationStore.getState().messages, taskStore.getState().tasks]).toEqual([{}, {}, {}]);
  });
});
