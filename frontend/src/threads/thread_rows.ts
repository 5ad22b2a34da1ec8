import type { Conversation } from "../backend/records";
import type { OptimisticEntry } from "../shell/layout_state";

// What the sidebar lists: the service's threads, with the rows the layout shows before
// the service has a new thread (or its title) in front.

export interface ThreadRow {
  id: string;
  title: string;
  created_at: number;
  last_activity_at: number;
  is_pinned: boolean;
  pinned_at?: number | null | undefined;
  metadata?: Conversation["metadata"];
  // The title is the layout's stand-in until the service's title arrives.
  provisional: boolean;
}

export interface RowInputs {
  optimistic: readonly OptimisticEntry[];
  titledOptimisticIds: readonly string[];
  hiddenIds: readonly string[];
}

export function buildRows(list: readonly Conversation[], { optimistic, titledOptimisticIds, hiddenIds }: RowInputs): ThreadRow[] {
  const pending = new Map(optimistic.map((entry) => [entry.id, entry]));
  const titled = new Set(titledOptimisticIds);
  const listed = list.map((thread): ThreadRow => {
    const entry = pending.get(thread.id);
    pending.delete(thread.id);
    if (entry && thread.title === "") return { ...thread, title: entry.title, provisional: !titled.has(thread.id) };
    return { ...thread, provisional: false };
  });
  const early = [...pending.values()].map(
    (entry): ThreadRow => ({ ...entry, is_pinned: false, provisional: !titled.has(entry.id) }),
  );
  const hidden = new Set(hiddenIds);
  return [...early, ...listed].filter((row) => !hidden.has(row.id));
}
