import type { BackendEvent, PageBridge } from "../backend/client";

type Answer = (args: unknown) => Promise<unknown>;
type Handler = (message: BackendEvent) => void;

// A stand-in for the platform's page interface: answers commands from a table, records
// every call, and delivers events the test emits to the handlers currently listening.
export class FakeBridge implements PageBridge {
  readonly calls: { name: string; args: unknown }[] = [];
  unlistenCalls = 0;
  private readonly listeners = new Map<string, Set<Handler>>();
  private readonly answers: Record<string, Answer>;

  constructor(answers: Record<string, Answer> = {}) {
    this.answers = answers;
  }

  invoke(name: string, args?: unknown): Promise<unknown> {
    this.calls.push({ name, args });
    const answer = this.answers[name];
    return answer ? answer(args) : Promise.reject(`Command ${name} not found`);
  }

  listen(event: string, handler: Handler): Promise<() => void> {
    const handlers = this.listeners.get(event) ?? new Set<Handler>();
    this.listeners.set(event, handlers);
    handlers.add(handler);
    return Promise.resolve(() => {
      this.unlistenCalls += 1;
      handlers.delete(handler);
    });
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler({ event, payload });
  }

  listening(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }
}

export function installBridge(bridge: PageBridge): void {
  window.__kestrelon = bridge;
}
