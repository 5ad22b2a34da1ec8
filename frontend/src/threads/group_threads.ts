// Threads grouped by recency for the sidebar, pinned ones on top.

export type FixedGroupKey = "pinned" | "today" | "yesterday" | "previous7Days" | "previous30Days";
// Older threads are grouped by month: "YYYY-MM".
export type GroupKey = FixedGroupKey | `${number}-${string}`;

export interface GroupableRow {
  is_pinned: boolean;
  pinned_at?: number | null | undefined;
  created_at: number;
  last_activity_at?: number | null | undefined;
}

export interface ThreadGroup<R> {
  key: GroupKey;
  rows: R[];
}

const kDayMs = 86_400_000;
const kRecent: FixedGroupKey[] = ["today", "yesterday", "previous7Days", "previous30Days"];

function localMidnight(now: number): number {
  const day = new Date(now);
  day.setHours(0, 0, 0, 0);
  return day.getTime();
}

function monthKey(t: number): GroupKey {
  const date = new Date(t);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, "0")}`;
}

export function activityTime(row: GroupableRow): number {
  return row.last_activity_at ? row.last_activity_at : row.created_at;
}

export function groupKeyOf(row: GroupableRow, now: number): GroupKey {
  const t0 = localMidnight(now);
  const t = activityTime(row);
  if (t >= t0) return "today";
  if (t >= t0 - kDayMs) return "yesterday";
  if (t >= t0 - 7 * kDayMs) return "previous7Days";
  if (t >= t0 - 30 * kDayMs) return "previous30Days";
  return monthKey(t);
}

export function groupThreads<R extends GroupableRow>(rows: readonly R[], now: number): ThreadGroup<R>[] {
  const pinned = rows.filter((row) => row.is_pinned).sort((a, b) => (b.pinned_at ?? 0) - (a.pinned_at ?? 0));
  const byKey = new Map<GroupKey, R[]>();
  for (const row of rows) {
    if (row.is_pinned) continue;
    const key = groupKeyOf(row, now);
    const list = byKey.get(key) ?? [];
    list.push(row);
    byKey.set(key, list);
  }
  const months = [...byKey.keys()].filter((key) => !kRecent.includes(key as FixedGroupKey)).sort().reverse();
  const groups: ThreadGroup<R>[] = pinned.length > 0 ? [{ key: "pinned", rows: pinned }] : [];
  for (const key of [...kRecent, ...months]) {
    const list = byKey.get(key);
    if (list) groups.push({ key, rows: list });
  }
  return groups;
}

const kMonths = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];

// Month headings read in English whatever the text tables' language.
export function groupHeading(key: GroupKey, t: (key: string) => string): string {
  if (key === "pinned" || (kRecent as string[]).includes(key)) return t(`conv.group.${key}`);
  const [year, month] = key.split("-");
  return `${kMonths[Number(month) - 1] ?? month} ${year}`;
}
