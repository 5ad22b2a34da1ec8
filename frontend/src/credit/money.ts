// Dollar amounts as exact decimals. The service's values come as JSON numbers or as
// decimal text; both are read from their shortest decimal text into whole units of
// 10^-12 dollars, so sums, the free allowance and the rounding for display happen on
// the decimal digits themselves and never on a binary float (1.005 shows as 1.01).

export type Money = bigint;

const kPlaces = 12;
const kScale = 10n ** BigInt(kPlaces);
const kPattern = /^([+-])?(\d*)(?:\.(\d*))?(?:e([+-]?\d+))?$/i;

export const kZero: Money = 0n;

export function dollars(whole: number): Money {
  return BigInt(whole) * kScale;
}

// Rounds a / b (b > 0) to the nearest whole number, halves away from zero.
function divRound(a: bigint, b: bigint): bigint {
  const negative = a < 0n;
  const magnitude = negative ? -a : a;
  const q = (magnitude + b / 2n) / b;
  return negative ? -q : q;
}

// A number or a decimal text as Money; null for anything else (NaN, infinities, "",
// "abc", records).
export function money(value: unknown): Money | null {
  let text: string;
  if (typeof value === "number") {
    if (!Number.isFinite(value)) return null;
    text = String(value);
  } else if (typeof value === "string") {
    text = value.trim();
  } else {
    return null;
  }
  const parts = kPattern.exec(text);
  if (!parts) return null;
  const [, sign, whole = "", fraction = "", exponent = "0"] = parts;
  if (whole.length === 0 && fraction.length === 0) return null;
  const digits = BigInt(`${whole}${fraction}` || "0");
  const shift = kPlaces + Number(exponent) - fraction.length;
  if (Math.abs(shift) > 400) return null;
  const units = shift >= 0 ? digits * 10n ** BigInt(shift) : divRound(digits, 10n ** BigInt(-shift));
  return sign === "-" ? -units : units;
}

export function moneyOr(value: unknown, fallback: Money = kZero): Money {
  return money(value) ?? fallback;
}

export const maxMoney = (a: Money, b: Money): Money => (a > b ? a : b);
export const minMoney = (a: Money, b: Money): Money => (a < b ? a : b);
export const absMoney = (a: Money): Money => (a < 0n ? -a : a);

// a × percent / 100, rounded to the nearest unit.
export function percentOf(a: Money, percent: number): Money {
  return divRound(a * BigInt(Math.round(percent * 1000)), 100_000n);
}

// The amount with `places` decimals (rounded half away from zero), "-" only when the
// rounded value is not zero. `thousands` shows it in units of 1,000 ("1.2" for 1,234).
export function formatMoney(a: Money, places: number, { thousands = false }: { thousands?: boolean } = {}): string {
  const exponent = kPlaces - places + (thousands ? 3 : 0);
  const rounded = exponent >= 0 ? divRound(a, 10n ** BigInt(exponent)) : a * 10n ** BigInt(-exponent);
  const negative = rounded < 0n;
  const digits = (negative ? -rounded : rounded).toString().padStart(places + 1, "0");
  const whole = digits.slice(0, digits.length - places);
  const fraction = places > 0 ? `.${digits.slice(digits.length - places)}` : "";
  return `${negative ? "-" : ""}${whole}${fraction}`;
}

// A value as text with two decimals, "0.00" for what is not a number.
export function twoDecimals(value: unknown): string {
  return formatMoney(moneyOr(value), 2);
}
