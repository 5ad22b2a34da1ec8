import { describe, expect, it, vi } from "vitest";

import { FakeBridge, installBridge } from "../test/fake_bridge";
import { BackendError, createClient, kNoBridge } from "./client";

describe("invoke", () => {
  it("sends the name and arguments and resolves with the answer", async () => {
    const bridge = new FakeBridge({ platform_status: async () => ({ os: "linux" }) });
    installBridge(bridge);
    await expect(createClient().invoke("platform_status", {})).resolves.toEqual({ os: "linux" });
    expect(bridge.calls).toEqual([{ name: "platform_status", args: {} }]);
  });

  it.each([
    ["a text", "Command platform_status not found", "Command platform_status not found"],
    ["an error record", { kind: "cli", message: "tool exited with 2" }, "tool exited with 2"],
    ["a record without a message", { code: 7 }, '{"code":7}'],
    ["a bare value", 42, "42"],
  ])("turns a refusal with %s into a BackendError", async (_, refusal, text) => {
    installBridge(new FakeBridge({ platform_status: () => Promise.reject(refusal) }));
    const failure = await createClient()
      .invoke("platform_status", {})
      .catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(BackendError);
    expect(failure).toMatchObject({ message: text, command: "platform_status", detail: refusal });
  });
});

describe("without the bridge", () => {
  it.each([
    ["invoke", () => createClient().invoke("platform_status", {})],
    ["listen", () => createClient().listen("window:focused", () => {})],
  ])("%s rejects with a clear error", async (_, call) => {
    await expect(call()).rejects.toThrow(kNoBridge);
  });
});

describe("listen", () => {
  it("hands each payload to the handler until unlistened, and unlistens once", async () => {
    const bridge = new FakeBridge();
    installBridge(bridge);
    const handler = vi.fn();
    const unlisten = await createClient().listen("window:focused", handler);

    bridge.emit("window:focused", { focused: true });
    bridge.emit("window:other", "ignored");
    unlisten();
    unlisten();
    bridge.emit("window:focused", { focused: false });

    expect(handler.mock.calls).toEqual([[{ focused: true }]]);
    expect(bridge.unlistenCalls).toBe(1);
  });

  it("turns a refused registration into a BackendError", async () => {
    const bridge = new FakeBridge();
    bridge.listen = () => Promise.reject("listen needs a handler function");
    installBridge(bridge);
    await expect(createClient().listen("window:focused", () => {})).rejects.toBeInstanceOf(BackendError);
  });
});
