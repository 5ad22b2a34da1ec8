import { describe, expect, it, vi } from "vitest";

import { createClipboard, type ClipboardDeps } from "./clipboard";

const fromBackend = { ok: true, bytes: 6, backend: "nspasteboard" };

function deps(patch: Partial<ClipboardDeps>): ClipboardDeps {
  return {
    backendWrite: vi.fn(async () => fromBackend),
    backendRead: vi.fn(async () => "pasted"),
    pageClipboard: () => undefined,
    ...patch,
  };
}

describe("clipboard service", () => {
  it.each<[string, Partial<ClipboardDeps>, object, boolean]>([
    ["the backend's answer as it is", {}, fromBackend, false],
    [
      "the backend's refusal without a fallback",
      { backendWrite: vi.fn(async () => ({ ok: false, bytes: 0, backend: "nspasteboard" })) },
      { ok: false, backend: "nspasteboard" },
      false,
    ],
    [
      "the page clipboard when the command fails",
      { backendWrite: vi.fn().mockRejectedValue("clipboard_write is not built yet") },
      { ok: true, bytes: 7, backend: "navigator.clipboard" },
      true,
    ],
  ])("writes and reports %s", async (_, patch, expected, fallbackUsed) => {
    const page = { writeText: vi.fn(async () => {}) };
    const clipboard = createClipboard(deps({ pageClipboard: () => page, ...patch }));
    // Byte count, not characters: "é" is two bytes.
    expect(await clipboard.writeText("héllo!")).toMatchObject(expected);
    expect(page.writeText).toHaveBeenCalledTimes(fallbackUsed ? 1 : 0);
  });

  it.each<[string, ClipboardDeps["pageClipboard"]]>([
    ["missing", () => undefined],
    ["refusing", () => ({ writeText: vi.fn().mockRejectedValue(new DOMException("denied")) })],
  ])("reports nothing copied when the command fails and the page clipboard is %s", async (_, pageClipboard) => {
    const clipboard = createClipboard(deps({ backendWrite: vi.fn().mockRejectedValue("boom"), pageClipboard }));
    expect(await clipboard.writeText("x")).toEqual({ ok: false, bytes: 0, backend: "none" });
  });

  it("reads the backend's text, and an empty text when the command fails", async () => {
    expect(await createClipboard(deps({})).readText()).toBe("pasted");
    expect(await createClipboard(deps({ backendRead: vi.fn().mockRejectedValue("no") })).readText()).toBe("");
  });
});
