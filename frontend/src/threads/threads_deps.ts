import { backend, type BackendClient } from "../backend/client";
import { commands } from "../backend/commands";
import type { Conversation, SearchResponse } from "../backend/records";

// What the sidebar needs of the backend, so tests hand in fakes.
export interface ThreadsDeps {
  client: BackendClient;
  list(): Promise<Conversation[]>;
  rename(id: string, title: string): Promise<unknown>;
  remove(id: string): Promise<unknown>;
  pin(id: string, pinned: boolean): Promise<unknown>;
  search(q: string, limit: number, offset: number): Promise<SearchResponse>;
  now(): number;
  debug(message: string, detail: unknown): void;
}

export const liveThreadsDeps: ThreadsDeps = {
  client: backend,
  list: () => commands.chatThreadsList(),
  rename: (id, title) => commands.chatThreadRename({ id, title }),
  remove: (id) => commands.chatThreadDelete({ id }),
  pin: (id, pinned) => commands.chatThreadPin({ id, pinned }),
  search: (q, limit, offset) => commands.chatThreadsSearch({ q, limit, offset }),
  now: () => Date.now(),
  debug: (message, detail) => console.debug(message, detail),
};
