import { createClient, type BackendClient } from "../backend/client";
import { createCommands, type BackendCommands } from "../backend/commands";
import type { ClipboardService } from "../ui/clipboard";
import { FakeBridge } from "./fake_bridge";

export interface MockBackend {
  bridge: FakeBridge;
  client: BackendClient;
  api: BackendCommands;
  // The names of the commands invoked so far, in order.
  names(): string[];
}

// The real command wrappers and event client over a FakeBridge answering from `answers`,
// so a screen under test sends exactly what it sends in the app.
export function mockBackend(answers: Record<string, (args: unknown) => Promise<unknown>>): MockBackend {
  const bridge = new FakeBridge(answers);
  const client = createClient(() => bridge);
  return { bridge, client, api: createCommands(client), names: () => bridge.calls.map((call) => call.name) };
}

// A promise whose settling the test decides.
export function deferred<T>() {
  let resolve: (value: T) => void = () => {};
  let reject: (reason: unknown) => void = () => {};
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

// A clipboard that takes every text and keeps what it was given.
export function recordingClipboard(): { clipboard: ClipboardService; written: string[] } {
  const written: string[] = [];
  const clipboard: ClipboardService = {
    writeText: async (text) => {
      written.push(text);
      return { ok: true, bytes: text.length, backend: "test" };
    },
    readText: async () => "",
  };
  return { clipboard, written };
}
