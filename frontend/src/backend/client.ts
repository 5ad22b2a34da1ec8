// The backend as a page reaches it: commands through `invoke`, events through `listen`.
// The platform's page script defines both on window.__kestrelon in the app's own pages
// only, so a page opened anywhere else gets a clear error instead of a hang.

import type { CommandArgs, CommandName, CommandResults } from "./command_types";
import type { EventName, EventPayloads } from "./event_types";

export interface BackendEvent<T = unknown> {
  event: string;
  id?: number;
  payload: T;
}

export type Unlisten = () => void;

export interface PageBridge {
  invoke(name: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (message: BackendEvent) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __kestrelon?: PageBridge;
  }
}

export type { CommandName } from "./command_types";
export type { EventName } from "./event_types";

// A refused or failed command, or a page without the bridge. `detail` is what the
// backend answered, untouched.
export class BackendError extends Error {
  override readonly name = "BackendError";
  readonly command: string;
  readonly detail: unknown;

  constructor(command: string, detail: unknown) {
    super(describe(detail));
    this.command = command;
    this.detail = detail;
  }
}

export const kNoBridge = "the backend bridge is not available in this page";

function describe(detail: unknown): string {
  if (typeof detail === "string") return detail;
  if (detail instanceof Error) return detail.message;
  if (typeof detail === "object" && detail !== null && "message" in detail && typeof detail.message === "string") {
    return detail.message;
  }
  try {
    return JSON.stringify(detail) ?? String(detail);
  } catch {
    return String(detail);
  }
}

export interface BackendClient {
  invoke<K extends CommandName>(name: K, args: CommandArgs[K]): Promise<CommandResults[K]>;
  listen<K extends EventName>(event: K, handler: (payload: EventPayloads[K]) => void): Promise<Unlisten>;
}

export function createClient(bridge: () => PageBridge | undefined = () => window.__kestrelon): BackendClient {
  return {
    async invoke(name, args) {
      const channel = bridge();
      if (!channel) throw new BackendError(name, kNoBridge);
      try {
        return (await channel.invoke(name, args)) as CommandResults[typeof name];
      } catch (detail) {
        throw new BackendError(name, detail);
      }
    },

    async listen(event, handler) {
      const channel = bridge();
      if (!channel) throw new BackendError(event, kNoBridge);
      let unlisten: Unlisten;
      try {
        unlisten = await channel.listen(event, (message) => handler(message.payload as EventPayloads[typeof event]));
      } catch (detail) {
        throw new BackendError(event, detail);
      }
      // Unlistening twice (a re-run effect, a late cleanup) must not reach the bridge twice.
      let listening = true;
      return () => {
        if (!listening) return;
        listening = false;
        unlisten();
      };
    },
  };
}

export const backend = createClient();
