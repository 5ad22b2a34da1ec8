import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import type { Message, PendingTurn } from "../chat/store";
import { I18nProvider } from "../i18n";
import baseStyle from "../theme/base.css?raw";
import { ConversationView, type ConversationViewProps } from "./ConversationView";

const msg = (over: Partial<Message>): Message => ({ id: "m", conversation_id: "c", role: "agent", content: "", status: "complete", created_at: 1_000, ...over });

function mount(over: Partial<ConversationViewProps>) {
  const props: ConversationViewProps = {
    conversationId: "c",
    isFirstOpen: false,
    messages: [],
    pending: null,
    loaded: true,
    loadError: null,
    tasks: [],
    feedback: {},
    regeneratingId: null,
    greetingKey: "chat.greeting.2",
    canEdit: true,
    onRetry: vi.fn(),
    onRegenerate: vi.fn(),
    onEditAndRegenerate: vi.fn(),
    onOpenFile: vi.fn(),
    onReload: vi.fn(),
    onRevealed: vi.fn(),
    ...over,
  };
  const view = render(
    <I18nProvider>
      <ConversationView {...props} />
    </I18nProvider>,
  );
  return { props, rerender: (next: Partial<ConversationViewProps>) => view.rerender(<I18nProvider><ConversationView {...props} {...next} /></I18nProvider>) };
}

// user-select is not inherited: an element without its own value takes its parent's.
function effectiveUserSelect(element: Element | null): string {
  for (let at = element; at; at = at.parentElement) {
    const value = getComputedStyle(at).userSelect;
    if (value !== "" && value !== "auto") return value;
  }
  return "auto";
}

describe("conversation view", () => {
  it("message texts, Markdown and code blocks can be selected with the mouse; their buttons cannot", async () => {
    const style = document.head.appendChild(document.createElement("style"));
    style.textContent = baseStyle;
    mount({
      messages: [
        msg({ id: "u", role: "user", content: "my question", created_at: 1 }),
        msg({ id: "a", content: "Some **bold** words\n\n```js\nlet answer = 42;\n```", thinkingRaw: "raw plan", created_at: 2 }),
      ],
    });
    fireEvent.click(screen.getByRole("button", { name: /Thought for a moment/ }));
    await screen.findByText("let answer = 42;", undefined, { timeout: 20_000 });
    for (const text of ["my question", "bold", "let answer = 42;", "raw plan"]) {
      expect([text, effectiveUserSelect(screen.getByText(text))]).toEqual([text, "text"]);
    }
    expect(effectiveUserSelect(screen.getByRole("button", { name: "Regenerate" }))).toBe("none");
    style.remove();
  });

  // A user row leaves out a time it does not know (NaN); the other rows always show one.
  it.each([
    [1e20, 3],
    [-1e20, 3],
    [Number.NaN, 2],
  ])("a message time of %d draws %d labels without a calendar date and never throws", (created_at, count) => {
    mount({
      messages: [
        msg({ id: "u", role: "user", content: "question", created_at }),
        msg({ id: "a", content: "answer", model: "m-1", created_at }),
        msg({ id: "p", content: "pushed", isPush: true, taskLabel: "nightly", created_at }),
      ],
    });
    const labels = document.querySelectorAll("time.msg-time");
    expect(labels).toHaveLength(count);
    for (const label of labels) {
      expect(label.textContent).toMatch(/^(just now|\d+d ago)$/);
      expect(label.hasAttribute("title")).toBe(false);
    }
  });

  it("a stored thinking block starts closed and opens; a live one starts open and stays", () => {
    const pending: PendingTurn = { userText: "q", attachments: [], agentText: "", status: "streaming", turnStartedAt: 0, thinking: "live plan" };
    mount({ messages: [msg({ id: "a", content: "x", thinking: "stored plan", thinkingDurationMs: 400 })], pending });
    const [stored, live] = screen.getAllByRole("button", { name: /Thought for 1s|Thinking/ });
    expect(screen.queryByText("stored plan")).toBeNull();
    fireEvent.click(stored!);
    expect(screen.getByText("stored plan")).toBeInTheDocument();
    fireEvent.click(live!);
    expect(screen.getByText("live plan")).toBeInTheDocument();
  });

  it("folds older tool calls under a header counting successes and failures", () => {
    const toolCalls = [
      { toolUseId: "1", toolName: "grep", toolStatus: "success" as const },
      { toolUseId: "2", toolName: "deploy_app", toolStatus: "error" as const },
      { toolUseId: "3", toolName: "bash", toolStatus: "success" as const, toolInput: { command: "make" } },
    ];
    mount({ messages: [msg({ id: "a", content: "done", toolCalls })] });
    expect(screen.getByText("Execute command")).toBeInTheDocument();
    expect(screen.queryByText("Deploy App")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "2 tool calls completed 1 success, 1 failed" }));
    expect(screen.getByText("Deploy App")).toBeInTheDocument();
  });

  it("a spawned task runs until a push reports it completed", () => {
    const spawner = msg({ id: "a", content: "started", created_at: 1, spawnedTasks: [{ run_id: "r1", label: "Crawl", target_agent: "researcher" }] });
    const { rerender } = mount({ messages: [spawner] });
    expect(within(document.querySelector(".running-tasks") as HTMLElement).getByText("Crawl")).toBeInTheDocument();
    expect(within(document.querySelector(".task-cards") as HTMLElement).getByText("Running")).toBeInTheDocument();
    rerender({ messages: [spawner, msg({ id: "p", created_at: 2, isPush: true, taskRunId: "r1", taskStatus: "completed", content: "result" })] });
    expect(document.querySelector(".running-tasks")).toBeNull();
    expect(within(document.querySelector(".task-cards") as HTMLElement).getByText("Completed")).toBeInTheDocument();
  });

  it("an abort notice in other letter case has no action bar", () => {
    mount({ messages: [msg({ id: "a", content: "  Task aborted BY user " })] });
    expect(screen.getByText(/Task aborted BY user/)).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Regenerate" })).toBeNull();
  });

  it("a PDF reply file is a block with its size that opens through the controller", async () => {
    const file = { name: "report.pdf", workspace_path: "web/report.pdf", mime_type: "application/pdf", size: 1536 };
    const { props } = mount({ messages: [msg({ id: "a", content: "here", fileBlocks: [file] })] });
    const block = screen.getByTitle("report.pdf");
    expect(block).toHaveAttribute("data-kind", "pdf");
    expect(block).toHaveTextContent("1.5 KB");
    fireEvent.click(block);
    expect(props.onOpenFile).toHaveBeenCalledWith(file);
  });

  // "\u202Etxt.sh" would be drawn "hs.txt": a name, a link's text and a tool's output
  // show the control characters they hold, so each reads as what it is.
  it("draws the direction controls in names, link texts and tool output as code points", async () => {
    const file = { name: "\u202Etxt.sh", workspace_path: "web/x.sh", mime_type: "text/plain", size: 10 };
    const toolCalls = [{ toolUseId: "1", toolName: "bash", toolStatus: "success" as const, toolInput: { command: "cat \u2067x" }, toolOutput: { output: "ok\u202Efdp.exe" } }];
    mount({ messages: [msg({ id: "a", content: "Get [\u202Egnp.exe](https://example.com/a) now", fileBlocks: [file], toolCalls })] });
    expect(screen.getByTitle("[U+202E]txt.sh")).toHaveTextContent("[U+202E]txt.sh");
    expect(await screen.findByRole("link", { name: "[U+202E]gnp.exe" }, { timeout: 20_000 })).toHaveAttribute("href", "https://example.com/a");
    expect(screen.getByTitle("cat [U+2067]x")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /Execute command/ }));
    expect(document.querySelector(".tool__output")?.textContent).toBe("ok[U+202E]fdp.exe");
  });

  it("edits a user message: Escape restores, an unchanged text only leaves, Ctrl+Enter saves the trimmed text", async () => {
    const { props } = mount({ messages: [msg({ id: "u", role: "user", content: "old" })] });
    const edit = () => {
      fireEvent.click(screen.getByRole("button", { name: "Edit & Regenerate" }));
      return screen.getByDisplayValue("old") as HTMLTextAreaElement;
    };
    let field = edit();
    fireEvent.change(field, { target: { value: "typed" } });
    fireEvent.keyDown(field, { key: "Escape" });
    field = edit();
    fireEvent.change(field, { target: { value: " old " } });
    fireEvent.keyDown(field, { key: "Enter", ctrlKey: true });
    expect(props.onEditAndRegenerate).not.toHaveBeenCalled();
    field = edit();
    fireEvent.change(field, { target: { value: " new words " } });
    fireEvent.keyDown(field, { key: "Enter", ctrlKey: true });
    expect(props.onEditAndRegenerate).toHaveBeenCalledWith("u", "new words");
  });

  it("shows the load-error panel only while nothing else is there", async () => {
    const { props, rerender } = mount({ loadError: "offline" });
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(props.onReload).toHaveBeenCalled();
    rerender({ loadError: "offline", messages: [msg({ id: "a", content: "kept" })] });
    expect(screen.queryByText("Couldn't load messages")).toBeNull();
    await act(async () => {});
    expect(screen.getByText("kept")).toBeInTheDocument();
  });
});
