import { afterEach, describe, expect, it, vi } from "vitest";

import type { ClipboardWriteResult } from "./clipboard";
import { withTextAreaFallback } from "./text_area_copy";

const refused: ClipboardWriteResult = { ok: false, bytes: 0, backend: "none" };

// jsdom has no copy command; each case says what it answers and records what it copied.
function copyCommand(answer: boolean) {
  const copied: { text: string; readOnly: boolean }[] = [];
  document.execCommand = vi.fn((command: string) => {
    const area = document.activeElement instanceof HTMLTextAreaElement ? document.activeElement : document.querySelector("textarea");
    if (command === "copy" && area) copied.push({ text: area.value.slice(area.selectionStart, area.selectionEnd), readOnly: area.readOnly });
    return answer;
  });
  return copied;
}

afterEach(() => {
  delete (document as { execCommand?: unknown }).execCommand;
});

describe("a copy with the hidden text area behind it", () => {
  it("leaves the text area alone when the clipboard took the text", async () => {
    const copied = copyCommand(true);
    const result = await withTextAreaFallback({ writeText: async () => ({ ok: true, bytes: 2, backend: "test" }) }).writeText("hi");
    expect(result).toEqual({ ok: true, bytes: 2, backend: "test" });
    expect(copied).toEqual([]);
  });

  it.each<[string, () => Promise<ClipboardWriteResult>]>([
    ["refuses", async () => refused],
    ["fails", async () => Promise.reject(new Error("no clipboard"))],
  ])("copies through a selected, read-only text area when the clipboard %s, and removes it", async (_, write) => {
    const copied = copyCommand(true);
    const result = await withTextAreaFallback({ writeText: write }).writeText("ünï");
    expect(result).toEqual({ ok: true, bytes: 5, backend: "execCommand" });
    expect(copied).toEqual([{ text: "ünï", readOnly: true }]);
    expect(document.querySelector("textarea")).toBeNull();
  });

  it("reports nothing copied when the copy command fails too", async () => {
    copyCommand(false);
    expect(await withTextAreaFallback({ writeText: async () => refused }).writeText("x")).toEqual(refused);
    delete (document as { execCommand?: unknown }).execCommand;
    expect((await withTextAreaFallback({ writeText: async () => Promise.reject(new Error("x")) }).writeText("x")).ok).toBe(false);
  });
});
