// The link viewer's loading bar: a start at 1 %, creeping by 5 points every 150 ms up
// to 90 %, then 100 % once the page's view exists and back to 0 shortly after.

export const kProgressStart = 1;
export const kProgressCeiling = 90;
export const kProgressStep = 5;
export const kProgressTickMs = 150;
export const kProgressResetMs = 300;

export function nextProgress(value: number): number {
  if (value < kProgressStart || value >= kProgressCeiling) return value;
  return Math.min(kProgressCeiling, value + kProgressStep);
}
