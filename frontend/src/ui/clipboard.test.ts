import { describe, expect, it, vi } from "vitest";

import { heldClipboard } from "../test/fake_wallet_deps";
import { copySecret, createClipboard, kSecretClipboardMs, type ClipboardDeps } from "./clipboard";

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

describe("copySecret", () => {
  it.each<[string, string | null, string]>([
    ["empties the clipboard after the delay while it still holds the secret", null, ""],
    ["leaves a newer copy of the user's alone", "the user's own copy", "the user's own copy"],
  ])("%s", async (_, copiedMeanwhile, after) => {
    vi.useFakeTimers();
    try {
      const { held, clipboard } = heldClipboard();
      held.text = "before";
      expect(await copySecret(clipboard, "0xsecret")).toMatchObject({ ok: true });
      expect(held.text).toBe("0xsecret");
      await vi.advanceTimersByTimeAsync(kSecretClipboardMs - 1);
      expect(held.text).toBe("0xsecret");
      if (copiedMeanwhile !== null) held.text = copiedMeanwhile;
      await vi.advanceTimersByTimeAsync(1);
      expect(held.text).toBe(after);
    } finally {
      vi.useRealTimers();
    }
  });

  it("schedules nothing when the copy failed", async () => {
    vi.useFakeTimers();
    try {
      const { clipboard } = heldClipboard(false);
      expect(await copySecret(clipboard, "0xsecret")).toMatchObject({ ok: false });
      await vi.advanceTimersByTimeAsync(kSecretClipboardMs);
      expect(clipboard.readText).not.toHaveBeenCalled();
      expect(clipboard.writeText).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
