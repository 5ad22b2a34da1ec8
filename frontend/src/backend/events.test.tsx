import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { FakeBridge } from "../test/fake_bridge";
import { createClient, type PageBridge } from "./client";
import { onAppError, reportAppError, resilientCleanup, useBackendEvent, type BackendEventOptions } from "./events";

function Listener({ onTitle, options }: { onTitle: (title: string) => void; options: BackendEventOptions }) {
  useBackendEvent("chat:thread_title", (payload) => onTitle(payload.title), options);
  return null;
}

// A bridge whose registrations complete only when the test says so.
class SlowBridge extends FakeBridge {
  private pending: (() => void)[] = [];
  override listen(event: string, handler: Parameters<PageBridge["listen"]>[1]) {
    return new Promise<() => void>((resolve) => this.pending.push(() => resolve(super.listen(event, handler))));
  }
  finish() {
    for (const done of this.pending.splice(0)) done();
  }
}

const settle = () => act(async () => {});

describe("useBackendEvent", () => {
  it("delivers payloads to the latest handler while mounted and stops at unmount", async () => {
    const bridge = new FakeBridge();
    const client = createClient(() => bridge);
    const first = vi.fn();
    const second = vi.fn();
    const view = render(<Listener onTitle={first} options={{ client }} />);
    await settle();
    view.rerender(<Listener onTitle={second} options={{ client }} />);
    await settle();
    bridge.emit("chat:thread_title", { conversation_id: "c", title: "Plans" });
    expect(bridge.listening("chat:thread_title")).toBe(1);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith("Plans");

    view.unmount();
    await settle();
    bridge.emit("chat:thread_title", { conversation_id: "c", title: "Later" });
    expect(bridge.listening("chat:thread_title")).toBe(0);
    expect(second).toHaveBeenCalledTimes(1);
  });

  it("removes a listener whose registration finished only after unmount", async () => {
    const bridge = new SlowBridge();
    const view = render(<Listener onTitle={vi.fn()} options={{ client: createClient(() => bridge) }} />);
    view.unmount();
    bridge.finish();
    await settle();
    expect(bridge.listening("chat:thread_title")).toBe(0);
    expect(bridge.unlistenCalls).toBe(1);
  });

  it("hands a failed registration to onListenError, and unmounting afterwards is quiet", async () => {
    const bridge = new FakeBridge();
    bridge.listen = () => Promise.reject("listen refused");
    const onListenError = vi.fn();
    const view = render(<Listener onTitle={vi.fn()} options={{ client: createClient(() => bridge), onListenError }} />);
    await settle();
    view.unmount();
    await settle();
    expect(onListenError).toHaveBeenCalledWith(expect.objectContaining({ detail: "listen refused" }));
  });
});

describe("resilientCleanup", () => {
  it.each([
    ["a rejected registration", () => Promise.reject(new Error("gone"))],
    ["an unlisten that throws", () => Promise.resolve(() => { throw new Error("already gone"); })],
  ])("swallows %s", async (_, registration) => {
    const stop = resilientCleanup(registration());
    expect(stop).not.toThrow();
    await settle();
  });
});

describe("app:error", () => {
  it("carries the reported value to listeners until they stop", () => {
    const seen = vi.fn();
    const stop = onAppError(seen);
    const failure = { kind: "network", detail: "offline" };
    reportAppError(failure);
    stop();
    reportAppError("later");
    expect(seen.mock.calls).toEqual([[failure]]);
  });
});
