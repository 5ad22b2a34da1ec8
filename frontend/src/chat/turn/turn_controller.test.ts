import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { BackendError } from "../../backend/client";
import type { ChatSendArgs, ChatSendResult, WorkspaceFileRef } from "../../backend/records";
import type { ToastRequest } from "../../ui/toast_queue";
import { createConversationStore, type ConversationStore, type Message, type PendingTurn } from "../store";
import { TurnController, type TurnCommands } from "./turn_controller";

const kId = "c1";
const T0 = 1_000_000;

const msg = (id: string, role: "user" | "agent", content: string, created_at: number, over: Partial<Message> = {}): Message => ({
  id,
  conversation_id: kId,
  role,
  content,
  status: "complete",
  created_at,
  ...over,
});

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

function setup(over: { ephemeral?: boolean; list?: () => Message[]; runs?: unknown } = {}) {
  const store: ConversationStore = createConversationStore();
  const sends: Deferred<ChatSendResult>[] = [];
  const toasts: ToastRequest[] = [];
  let clock = T0;
  let ids = 0;
  const commands: TurnCommands = {
    messagesList: vi.fn(async () => (over.list ? over.list() : [])),
    runsGet: vi.fn(async () => over.runs ?? { has_active_run: true }),
    send: vi.fn((_args: ChatSendArgs) => {
      const d = deferred<ChatSendResult>();
      sends.push(d);
      return d.promise;
    }),
    stop: vi.fn(async () => ({ success: true, message: "", killed_local: true })),
    hideForRegenerate: vi.fn(async () => null),
    feedbackQuery: vi.fn(async () => ({ feedbacks: {} })),
    downloadWorkspaceFile: vi.fn(async (p: string) => `/cache/${p}`),
    openLocalFile: vi.fn(async () => null),
    debug: vi.fn(async () => null),
  };
  const onActivity = vi.fn();
  const controller = new TurnController({
    conversationId: kId,
    isEphemeral: over.ephemeral ?? false,
    store,
    commands,
    toast: (request) => toasts.push(request),
    t: (key) => key,
    now: () => clock,
    newId: () => `q${++ids}`,
    onActivity,
    defer: (run) => void Promise.resolve().then(run),
  });
  controller.start();
  const pending = () => store.getState().pending[kId] ?? null;
  const setPending = (turn: Partial<PendingTurn>) =>
    store.getState().setPending(kId, (old) => ({ ...(old as PendingTurn), ...turn }));
  const sentArgs = () => vi.mocked(commands.send).mock.calls.map((call) => call[0]);
  const debugEvents = () => vi.mocked(commands.debug).mock.calls.map(([ev, , , extra]) => ({ ev, ...extra }));
  return {
    store,
    controller,
    commands,
    sends,
    toasts,
    onActivity,
    pending,
    setPending,
    sentArgs,
    debugEvents,
    messages: () => store.getState().messages[kId] ?? [],
    tick: (ms: number) => {
      clock += ms;
      return vi.advanceTimersByTimeAsync(ms);
    },
  };
}

type Setup = ReturnType<typeof setup>;

// A turn whose send has returned, with the view reporting the text revealed.
async function finishSend(s: Setup, index = 0, messageId = "m-agent") {
  s.sends[index]?.resolve({ conversation_id: kId, message_id: messageId });
  await s.tick(0);
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("sending a turn", () => {
  it("sends create_new with the conversation's own id only on the first turn of an ephemeral conversation", async () => {
    const s = setup({ ephemeral: true });
    s.controller.setModel("m-1");
    s.controller.submit("hello", ["/a.png"], []);
    expect(s.sentArgs()[0]).toEqual({
      conversation_id: kId,
      text: "hello",
      images: ["/a.png"],
      create_new: true,
      new_conversation_id: kId,
      model: "m-1",
    });
    expect(s.onActivity).toHaveBeenCalledWith({ conversationId: kId, title: "hello", wasEphemeral: true });
    await finishSend(s);
    const file: WorkspaceFileRef = { name: "r.pdf", workspace_path: "web/r.pdf", mime_type: "application/pdf", size: 9 };
    s.controller.submit("again", [], [file]);
    expect(s.sentArgs()[1]).toEqual({ conversation_id: kId, text: "again", images: [], model: "m-1", files: [file] });
  });

  it("marks the turn done with the reply id, waits for the reveal, then asks for a reload", async () => {
    const s = setup();
    s.controller.submit("hi", [], []);
    expect(s.pending()).toMatchObject({ userText: "hi", status: "sending", turnStartedAt: T0 });
    expect(s.store.getState().active[kId]).toBe(true);
    s.controller.setRevealed(false);
    await finishSend(s);
    expect(s.pending()).toMatchObject({ done: true, messageId: "m-agent" });
    expect(s.store.getState().active[kId]).toBe(true);
    s.controller.setRevealed(true);
    await s.tick(16);
    expect(s.store.getState().active[kId]).toBeUndefined();
    expect(s.store.getState().refreshTick[kId]).toBe(1);
  });

  it.each([
    ["an exit record", { kind: "exit", code: 2, stderr: " boom \n" }, "boom"],
    ["a command not built yet", "chat_send is not built yet", "chat_send is not built yet"],
    ["a record without text", { kind: "auth_required" }, ""],
  ])("a failed send (%s) leaves a failed row that reloads do not drop", async (_, detail, text) => {
    const s = setup({ list: () => [msg("u0", "user", "older", T0 - 10)] });
    s.controller.submit("hi", [], []);
    s.sends[0]?.reject(new BackendError("chat_send", detail));
    await s.tick(0);
    expect(s.pending()).toMatchObject({ status: "failed", done: true, error: text });
    expect(s.store.getState().active[kId]).toBeUndefined();
    expect(s.store.getState().refreshTick[kId]).toBeUndefined();
    for (let i = 0; i < 6; i += 1) await s.controller.load();
    expect(s.pending()?.status).toBe("failed");
    s.controller.retry();
    expect(s.sentArgs()[1]).toMatchObject({ text: "hi" });
  });
});

describe("reconciling with the stored list", () => {
  it("drops the pending turn once a reply newer than its own user row arrives", async () => {
    // An older answer beginning with the same words must not count as the reply.
    let list = [msg("u0", "user", "again?", T0 - 600_000), msg("a0", "agent", "OK, done before", T0 - 590_000)];
    const s = setup({ list: () => list });
    s.controller.submit("again?", [], []);
    s.setPending({ agentText: "OK", status: "streaming" });
    await finishSend(s);
    await s.tick(0);
    expect(s.pending()).not.toBeNull();
    list = [...list, msg("u1", "user", "again?", T0 + 10), msg("a1", "agent", "OK", T0 + 20)];
    await s.tick(1200);
    expect(s.pending()).toBeNull();
    expect(s.messages().map((m) => m.id)).toEqual(["u0", "a0", "u1", "a1"]);
    expect(s.debugEvents()).toContainEqual({ ev: "pending_cleared", reason: "reply_landed", bytes: 2 });
  });

  it("reloads at 1.2, 3, 8 and 20 s, probes once, and keeps the text locally when the run has ended", async () => {
    const s = setup({ runs: { has_active_run: true }, list: () => [msg("u1", "user", "q", T0 + 1)] });
    s.controller.submit("q", [], []);
    s.setPending({ agentText: "partial answer", status: "streaming" });
    await finishSend(s);
    await s.tick(0);
    const loads = () => vi.mocked(s.commands.messagesList).mock.calls.length;
    expect(loads()).toBe(1);
    for (const [wait, expected] of [[1200, 2], [3000, 3], [8000, 4], [20000, 5]] as const) {
      await s.tick(wait - 1);
      expect(loads()).toBe(expected - 1);
      await s.tick(1);
      expect(loads()).toBe(expected);
    }
    expect(s.commands.runsGet).toHaveBeenCalledTimes(1);
    expect(s.pending()).toBeNull();
    expect(s.messages().at(-1)).toMatchObject({ id: "m-agent", role: "agent", content: "partial answer", status: "complete" });
    expect(s.debugEvents()).toContainEqual({ ev: "pending_finalized_local", reason: "retries_exhausted", bytes: 14, has_mid: true });
  });

  it("finalizes at the probe when the service reports no active run", async () => {
    const s = setup({ runs: { has_active_run: false } });
    s.controller.submit("q", [], []);
    s.setPending({ agentText: "text", status: "streaming" });
    await finishSend(s);
    await s.tick(1200);
    expect(s.pending()).toBeNull();
    expect(s.debugEvents()).toContainEqual({ ev: "pending_finalized_local", reason: "run_inactive_probe", bytes: 4, has_mid: true });
  });

  it("adds a local user row when the service's row never lands (its clock behind ours)", async () => {
    const s = setup({ runs: { has_active_run: false }, list: () => [msg("u1", "user", "q", T0 - 200_000)] });
    s.controller.submit("q", [], []);
    await finishSend(s);
    for (const wait of [0, 1200, 3000, 8000, 20000]) await s.tick(wait);
    expect(s.pending()).toBeNull();
    expect(s.messages().at(-1)).toMatchObject({ role: "user", content: "q" });
    expect(s.messages().at(-1)?.id.startsWith("local-user-c1-")).toBe(true);
  });

  it("a stopped turn whose text never lands stays, and blocks regenerating", async () => {
    const s = setup({ list: () => [msg("u0", "user", "x", 1), msg("a0", "agent", "y", 2)] });
    await s.controller.load();
    s.controller.submit("q", [], []);
    s.setPending({ agentText: "half", status: "stopped" });
    await finishSend(s);
    for (const wait of [0, 1200, 3000, 8000, 20000, 60000]) await s.tick(wait);
    expect(s.pending()?.status).toBe("stopped");
    await s.controller.regenerate("a0");
    expect(s.commands.hideForRegenerate).not.toHaveBeenCalled();
  });

  it("keeps locally finalized replies that the service has not returned yet", async () => {
    const s = setup({ list: () => [msg("u0", "user", "a", 1)] });
    s.store.getState().setMessages(kId, [msg("u0", "user", "a", 1), msg("local-c1-5", "agent", "kept", 5), msg("u9", "user", "gone", 6)]);
    await s.controller.load();
    expect(s.messages().map((m) => m.id)).toEqual(["u0", "local-c1-5"]);
  });
});

describe("the queue", () => {
  it("sends what was submitted during a turn one by one, in order, after each turn returns", async () => {
    const s = setup();
    s.controller.submit("first", [], []);
    s.controller.submit("second", [], []);
    s.controller.submit("third", ["/i.png"], []);
    expect(s.sentArgs()).toHaveLength(1);
    expect(s.controller.ui.getState().queue.map((q) => q.text)).toEqual(["second", "third"]);
    await finishSend(s, 0);
    expect(s.sentArgs().map((a) => a.text)).toEqual(["first", "second"]);
    await finishSend(s, 1);
    expect(s.sentArgs().map((a) => a.text)).toEqual(["first", "second", "third"]);
    expect(s.sentArgs()[2]?.images).toEqual(["/i.png"]);
  });

  it("drops an item whose text was cleared and that carries nothing else", async () => {
    const s = setup();
    s.controller.submit("first", [], []);
    s.controller.submit("drop me", [], []);
    s.controller.submit("keep", ["/i.png"], []);
    const [a, b] = s.controller.ui.getState().queue;
    s.controller.editQueued(a?.id ?? "", "  ");
    s.controller.editQueued(b?.id ?? "", "");
    expect(s.controller.ui.getState().queue.map((q) => [q.text, q.images])).toEqual([["", ["/i.png"]]]);
    await finishSend(s);
    expect(s.sentArgs().map((x) => x.text)).toEqual(["first", ""]);
  });

  it("stop empties the queue, so nothing queued is sent afterwards", async () => {
    const s = setup();
    s.controller.submit("first", [], []);
    s.controller.submit("a", [], []);
    s.controller.submit("b", [], []);
    await s.controller.stop();
    expect(s.controller.ui.getState().queue).toEqual([]);
    expect(s.toasts).toEqual([{ title: "chat.stop.success", status: "success", autoClose: 2000 }]);
    expect(s.store.getState().refreshTick[kId]).toBe(1);
    await finishSend(s);
    expect(s.sentArgs()).toHaveLength(1);
  });

  it.each([
    ["a service that did not stop", async () => ({ success: true, message: "run did not stop", killed_local: false }), { title: "chat.stop.signalSent", status: "info", description: "run did not stop" }],
    ["a failed stop", async () => Promise.reject(new BackendError("chat_stop", { kind: "network", detail: "offline" })), { title: "chat.stop.failed", status: "error", description: "offline" }],
  ])("stop reports %s", async (_, answer, toast) => {
    const s = setup();
    s.commands.stop = vi.fn(answer);
    s.controller.submit("first", [], []);
    await s.controller.stop();
    expect(s.toasts).toEqual([{ ...toast, autoClose: 4000 }]);
    expect(s.controller.ui.getState().stopping).toBe(false);
  });
});

describe("regenerating", () => {
  const thread = [
    msg("u1", "user", " first ", 1, { attachments: [{ path: "/p.png", media_type: "image/png" }] }),
    msg("a1", "agent", "one", 2),
    msg("p1", "user", "pushed", 3, { isPush: true }),
    msg("a2", "agent", "two", 4),
  ];
  // A started controller whose first load brought the stored thread.
  async function withThread() {
    const s = setup({ list: () => thread });
    s.store.getState().setMessages(kId, thread);
    await s.tick(0);
    return s;
  }

  it("hides the source user message, cuts the list before it and sends its text and images again", async () => {
    const s = await withThread();
    const done = s.controller.regenerate("a2");
    expect(s.controller.ui.getState().regeneratingId).toBe("a2");
    await s.tick(0);
    expect(s.commands.hideForRegenerate).toHaveBeenCalledWith(kId, "u1");
    expect(s.messages()).toEqual([]);
    expect(s.sentArgs()[0]).toMatchObject({ text: "first", images: ["/p.png"] });
    await finishSend(s);
    await done;
    expect(s.controller.ui.getState().regeneratingId).toBeNull();
  });

  it.each([
    ["the first message", "u1"],
    ["an unknown message", "zz"],
  ])("does nothing for %s", async (_, id) => {
    const s = await withThread();
    await s.controller.regenerate(id);
    expect(s.commands.hideForRegenerate).not.toHaveBeenCalled();
  });

  it("a failed hide shows a toast and changes nothing", async () => {
    const s = await withThread();
    s.commands.hideForRegenerate = vi.fn(async () => Promise.reject(new BackendError("x", "chat_message_hide_for_regenerate is not built yet")));
    await s.controller.regenerate("a1");
    expect(s.toasts).toEqual([{ title: "chat.feedback.regenerateFailed", status: "error", description: "chat_message_hide_for_regenerate is not built yet" }]);
    expect(s.messages()).toBe(thread);
    expect(s.sentArgs()).toEqual([]);
    expect(s.controller.ui.getState().regeneratingId).toBeNull();
  });

  it("edit and regenerate works on the first user message and refuses a blank text", async () => {
    const s = await withThread();
    await s.controller.editAndRegenerate("u1", "   ");
    expect(s.commands.hideForRegenerate).not.toHaveBeenCalled();
    void s.controller.editAndRegenerate("u1", " new text ");
    await s.tick(0);
    expect(s.sentArgs()[0]).toMatchObject({ text: "new text", images: ["/p.png"] });
  });
});

describe("focus refresh and feedback", () => {
  it("loads at most once per 5 s, and never past a failed, incomplete or stopped turn", async () => {
    const s = setup();
    const loads = () => vi.mocked(s.commands.messagesList).mock.calls.length;
    await s.tick(0);
    expect(loads()).toBe(1); // the load at start
    s.controller.focusRefresh();
    s.controller.focusRefresh();
    await s.tick(4999);
    s.controller.focusRefresh();
    expect(loads()).toBe(2);
    await s.tick(1);
    s.controller.focusRefresh();
    expect(loads()).toBe(3);
    await s.tick(0);
    s.store.getState().setPending(kId, { userText: "q", attachments: [], agentText: "", status: "incomplete", turnStartedAt: 0 });
    await s.tick(6000);
    s.controller.focusRefresh();
    expect(loads()).toBe(3);
  });

  it("asks for ratings when the replies change and ignores an overtaken answer", async () => {
    const s = setup();
    const first = deferred<unknown>();
    s.commands.feedbackQuery = vi.fn().mockReturnValueOnce(first.promise).mockResolvedValueOnce({
      feedbacks: { a2: { feedback_type: "dislike", extra_data: { reason: "other", comment: "x" } }, bad: { feedback_type: "meh" } },
    });
    s.store.getState().setMessages(kId, [msg("a1", "agent", "one", 1), msg("e", "agent", "", 2)]);
    s.store.getState().setMessages(kId, [msg("a1", "agent", "one", 1), msg("a2", "agent", "two", 2)]);
    expect(vi.mocked(s.commands.feedbackQuery).mock.calls.map((c) => c[1])).toEqual([["a1"], ["a1", "a2"]]);
    await s.tick(0);
    first.resolve({ feedbacks: { a1: { feedback_type: "like", extra_data: null } } });
    await s.tick(0);
    expect(s.controller.ui.getState().feedback).toEqual({ a2: { feedback_type: "dislike", extra_data: { reason: "other", comment: "x" } } });
  });
});

describe("opening a file", () => {
  it.each([
    ["no workspace path", { name: "x", workspace_path: "", mime_type: "", size: 0 }, undefined],
    ["a failed download", { name: "x", workspace_path: "web/x", mime_type: "", size: 0 }, "download failed: 404"],
  ])("%s shows the attach toast", async (_, file, description) => {
    const s = setup();
    s.commands.downloadWorkspaceFile = vi.fn(async () => Promise.reject(new BackendError("d", "download failed: 404")));
    await s.controller.openFile(file);
    expect(s.toasts).toEqual([description ? { title: "chat.attachFailed", status: "error", description } : { title: "chat.attachFailed", status: "error" }]);
    expect(s.commands.openLocalFile).not.toHaveBeenCalled();
  });
});
