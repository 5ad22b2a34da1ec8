import { act, fireEvent, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { BackendError } from "../../backend/client";
import type { ChatSendResult } from "../../backend/records";
import { I18nProvider } from "../../i18n";
import { FakeBridge, installBridge } from "../../test/fake_bridge";
import { createConversationStore, createTaskStore, type Message } from "../store";
import { ChatController } from "./ChatController";
import type { TurnCommands } from "./turn_controller";

const stored = (id: string, role: "user" | "agent", content: string, created_at: number): Message => ({ id, conversation_id: "c1", role, content, status: "complete", created_at });

function mount(send: () => Promise<ChatSendResult>, list: () => Message[] = () => [], { strict = false } = {}) {
  const store = createConversationStore();
  const commands: TurnCommands = {
    messagesList: vi.fn(async () => list()),
    runsGet: vi.fn(async () => ({ has_active_run: true })),
    send: vi.fn(send),
    stop: vi.fn(async () => ({ success: true, message: "", killed_local: false })),
    hideForRegenerate: vi.fn(async () => null),
    feedbackQuery: vi.fn(async () => ({ feedbacks: {} })),
    downloadWorkspaceFile: vi.fn(async () => ""),
    openLocalFile: vi.fn(async () => null),
    debug: vi.fn(async () => null),
  };
  const view = (
    <I18nProvider>
      <ChatController conversationId="c1" store={store} tasks={createTaskStore()} commands={commands} />
    </I18nProvider>
  );
  render(strict ? <StrictMode>{view}</StrictMode> : view);
  const send_ = (text: string) => {
    const field = screen.getByPlaceholderText("Ask me anything...");
    fireEvent.change(field, { target: { value: text } });
    fireEvent.keyDown(field, { key: "Enter" });
  };
  return { store, commands, send: send_ };
}

const flush = () => act(async () => vi.advanceTimersByTimeAsync(20));

beforeEach(() => {
  vi.useFakeTimers();
  installBridge(new FakeBridge());
});
afterEach(() => vi.useRealTimers());

describe("chat controller", () => {
  it("loads and follows reloads under StrictMode, which mounts its effects twice", async () => {
    let list = [stored("u0", "user", "older question", 1)];
    const { store } = mount(() => new Promise(() => {}), () => list, { strict: true });
    await flush();
    expect(screen.getByText("older question")).toBeInTheDocument();
    list = [...list, stored("a0", "agent", "stored answer", 2)];
    act(() => store.getState().bumpRefresh("c1"));
    await flush();
    expect(screen.getByText("stored answer")).toBeInTheDocument();
  });

  it("a send that fails at once keeps its failed row with Retry", async () => {
    const { commands, send } = mount(async () => Promise.reject(new BackendError("chat_send", "chat_send is not built yet")), () => [stored("u0", "user", "older", 1)]);
    await flush();
    send("hello");
    await flush();
    expect(screen.getByText("Failed to get a reply.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "chat_send is not built yet" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await flush();
    expect(commands.send).toHaveBeenCalledTimes(2);
    expect(screen.getByText("Failed to get a reply.")).toBeInTheDocument();
  });

  it("reveals the streamed reply gradually and shows the stored reply alone once it lands", async () => {
    let resolveSend: (value: ChatSendResult) => void = () => {};
    let list: Message[] = [];
    const { store, send } = mount(() => new Promise((resolve) => (resolveSend = resolve)), () => list);
    await flush();
    send("q");
    const reply = "A fairly long answer that streams in and is revealed over several ticks.";
    act(() => store.getState().setPending("c1", (p) => (p ? { ...p, status: "streaming", agentText: reply } : p)));
    const shownText = () => document.querySelector(".msg--pending")?.textContent ?? "";
    await act(async () => vi.advanceTimersByTimeAsync(16));
    expect(shownText().length).toBeGreaterThan(0);
    expect(shownText().length).toBeLessThan(reply.length);
    list = [stored("u1", "user", "q", Date.now() + 1), stored("a1", "agent", reply, Date.now() + 2)];
    await act(async () => resolveSend({ conversation_id: "c1", message_id: "a1" }));
    // Each step its own act, so the reveal's re-renders and effects run between ticks.
    for (let i = 0; i < 100; i += 1) await act(async () => vi.advanceTimersByTimeAsync(16));
    expect(store.getState().pending.c1).toBeUndefined();
    expect(screen.getAllByText(reply)).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Regenerate" })).toBeInTheDocument();
  });
});
