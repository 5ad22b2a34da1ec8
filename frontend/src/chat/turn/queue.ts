import type { WorkspaceFileRef } from "../../backend/records";

// What the user sent while a turn was running, in order.

export interface QueuedMessage {
  id: string;
  text: string;
  images: string[];
  files: WorkspaceFileRef[];
}

const hasNothing = (item: QueuedMessage) => item.text.trim() === "" && item.images.length === 0 && item.files.length === 0;

// An item whose text was cleared and that carries nothing else leaves the queue: sending
// it would put an empty message in front of the agent.
export function editQueued(queue: readonly QueuedMessage[], id: string, text: string): QueuedMessage[] {
  const out: QueuedMessage[] = [];
  for (const item of queue) {
    if (item.id !== id) out.push(item);
    else if (item.text === text) out.push(item);
    else if (!hasNothing({ ...item, text })) out.push({ ...item, text });
  }
  return out;
}

// The next item to send, skipping any that hold nothing.
export function nextQueued(queue: readonly QueuedMessage[]): { item: QueuedMessage | null; rest: QueuedMessage[] } {
  const rest = queue.filter((item) => !hasNothing(item));
  const [item = null, ...after] = rest;
  return { item, rest: after };
}
