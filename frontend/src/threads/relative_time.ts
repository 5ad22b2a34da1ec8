// A compact age ("now", "5m", "3h", "2d", "1w", "4mo", "1y"); not translated. A time
// that is no number reads "now", like one in the future.
export function formatRelativeTime(t: number, now: number): string {
  const s = Math.floor(Math.max(0, now - t) / 1000);
  if (!Number.isFinite(s) || s < 60) return "now";
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}h`;
  const days = Math.floor(h / 24);
  if (days < 7) return `${days}d`;
  const weeks = Math.floor(days / 7);
  if (weeks < 5) return `${weeks}w`;
  const months = Math.floor(days / 30);
  if (months < 12) return `${months}mo`;
  return `${Math.floor(days / 365)}y`;
}
