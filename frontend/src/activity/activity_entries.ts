import type { LogEvent } from "../backend/records";

export interface ActivityEntry extends LogEvent {
  key: string;
  // Milliseconds since the epoch.
  at: number;
}

// An event's identity across reads: its position in the answer, what it is and how much
// body it carries. Rows keep their state (an opened body, a copy mark) by this key.
export function entryKey(event: LogEvent, position: number): string {
  return [position, event.kind, event.op, event.summary, event.body.length].join(":");
}

// Events with their keys and times. A line the log gave no time keeps the time its key
// was first seen; `firstSeen` carries that across reads.
export function toEntries(events: readonly LogEvent[], firstSeen: Map<string, number>, now: number): ActivityEntry[] {
  return events.map((event, position) => {
    const key = entryKey(event, position);
    const parsed = event.ts === null ? Number.NaN : Date.parse(event.ts);
    let at = parsed;
    if (Number.isNaN(parsed)) {
      at = firstSeen.get(key) ?? now;
      firstSeen.set(key, at);
    }
    return { ...event, key, at };
  });
}

export interface SplitEntries {
  // Connection upkeep, in log order.
  links: ActivityEntry[];
  // Everything else, newest first.
  operations: ActivityEntry[];
}

export function splitEntries(entries: readonly ActivityEntry[]): SplitEntries {
  const links: ActivityEntry[] = [];
  const operations: ActivityEntry[] = [];
  for (const entry of entries) (entry.kind === "link" ? links : operations).push(entry);
  operations.reverse();
  return { links, operations };
}

// Short month and day, then 24-hour time with seconds, in the system's locale rather
// than the interface language: log times read like the machine's own clock.
export function formatEntryTime(at: number): string {
  const date = new Date(at);
  const day = date.toLocaleDateString(undefined, { month: "short", day: "numeric" });
  const time = date.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23" });
  return `${day} ${time}`;
}

// What "Copy" puts on the clipboard for a command: the command line, then its output.
export function copyText(entry: LogEvent): string {
  return [entry.summary, ...entry.body].join("\n");
}
