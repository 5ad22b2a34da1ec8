// Numbers, sizes and times as the conversation shows them.

function trimZero(text: string): string {
  return text.endsWith(".0") ? text.slice(0, -2) : text;
}

export function formatTokens(count: number): string {
  // Counts that round up to a thousand thousands read in millions: 999,950 is 1M, not 1000k.
  const thousands = (count / 1_000).toFixed(1);
  if (count >= 1_000_000 || Number(thousands) >= 1_000) return `${trimZero((count / 1_000_000).toFixed(1))}M`;
  if (count >= 1_000) return `${trimZero(thousands)}k`;
  return String(Math.round(count));
}

export function formatCost(cost: number | undefined | null): string | null {
  if (typeof cost !== "number" || !Number.isFinite(cost) || cost <= 0) return null;
  if (cost < 0.0001) return "<$0.0001";
  return `$${cost.toFixed(4)}`;
}

// File blocks: binary units, one decimal past bytes.
export function formatFileSize(bytes: number | undefined | null): string | null {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes < 0) return null;
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(1)} GB`;
}

export function thoughtSeconds(durationMs: number): number {
  return Math.max(1, Math.round(durationMs / 1000));
}

export interface RelativeTime {
  key: "chat.justNow" | "chat.secondsAgo" | "chat.minutesAgo" | "chat.hoursAgo" | "chat.daysAgo";
  n: number;
}

// A time in the future reads as now, and so does one that is no number at all.
export function relativeTime(createdAt: number, now: number): RelativeTime {
  const age = Math.max(0, Math.floor((now - createdAt) / 1000));
  if (!Number.isFinite(age) || age < 5) return { key: "chat.justNow", n: 0 };
  if (age < 60) return { key: "chat.secondsAgo", n: age };
  if (age < 3600) return { key: "chat.minutesAgo", n: Math.floor(age / 60) };
  if (age < 86_400) return { key: "chat.hoursAgo", n: Math.floor(age / 3600) };
  return { key: "chat.daysAgo", n: Math.floor(age / 86_400) };
}

// Stored times come from the service; one outside the Date range has no calendar form.
export function calendarDate(ms: number): Date | null {
  const date = new Date(ms);
  return Number.isNaN(date.getTime()) ? null : date;
}

export function trimTo(text: string, max: number): string {
  return text.length > max ? `${text.slice(0, max)}…` : text;
}
