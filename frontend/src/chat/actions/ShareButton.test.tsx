import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { I18nProvider } from "../../i18n";
import type { ClipboardService } from "../../ui/clipboard";
import { toastQueue } from "../../ui/toast_queue";
import { ShareButton } from "./ShareButton";

function mount(answers: (() => Promise<unknown>)[]) {
  const createShare = vi.fn(() => (answers.shift() ?? (async () => ({})))());
  const clipboard: ClipboardService = { writeText: vi.fn(async () => ({ ok: true, bytes: 1, backend: "test" })), readText: async () => "" };
  render(
    <I18nProvider>
      <ShareButton threadId="t" messageId="m" createShare={createShare} clipboard={clipboard} />
    </I18nProvider>,
  );
  return { createShare, clipboard };
}

describe("share dialog", () => {
  it("creates a new share at every opening and drops an answer that comes after closing", async () => {
    let late: (value: unknown) => void = () => {};
    const { createShare, clipboard } = mount([() => new Promise((resolve) => (late = resolve)), async () => ({ share_id: "s2" })]);
    fireEvent.click(screen.getByRole("button", { name: "Share" }));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await act(async () => late({ share_id: "s1" }));
    fireEvent.click(screen.getByRole("button", { name: "Share" }));
    expect(await screen.findByText("https://kestrelonhub.app/share/s2")).toBeInTheDocument();
    expect(createShare).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByRole("button", { name: "Copy Link" }));
    await act(async () => {});
    expect(clipboard.writeText).toHaveBeenCalledWith("https://kestrelonhub.app/share/s2");
    expect(toastQueue.getState().toasts.at(-1)?.title).toBe("Link copied to clipboard");
  });

  it.each([
    ["an answer without an id", async () => ({ ok: true })],
    ["a command not built yet", async () => Promise.reject("chat_message_share_create is not built yet")],
  ])("%s shows the failure and keeps Copy Link disabled", async (_, answer) => {
    mount([answer]);
    fireEvent.click(screen.getByRole("button", { name: "Share" }));
    expect(await screen.findByText("Failed to create share link")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Copy Link" })).toBeDisabled();
  });
});
