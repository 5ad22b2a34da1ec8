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

// Whole dollars past this many digits are drawn in scientific notation: a service's
// 1e308 must not become a 310-character line that pushes the controls beside it away.
export const kMaxWholeDigits = 15;

// A whole number of units of 10^-places as "d.dde<exponent>", at most two decimals.
function scientific(negative: boolean, magnitude: bigint, places: number): string {
  if (magnitude === 0n) return "0";
  const decimals = Math.min(places, 2);
  const length = magnitude.toString().length;
  let exponent = length - 1 - places;
  let mantissa = divRound(magnitude, 10n ** BigInt(length - 1 - decimals)).toString();
  if (mantissa.length > decimals + 1) {
    mantissa = divRound(BigInt(mantissa), 10n).toString();
    exponent += 1;
  }
  const fraction = decimals > 0 ? `.${mantissa.slice(1)}` : "";
  return `${negative ? "-" : ""}${mantissa[0]}${fraction}e${exponent}`;
}

function roundedTo(a: Money, places: number, thousands = false): bigint {
  const exponent = kPlaces - places + (thousands ? 3 : 0);
  return exponent >= 0 ? divRound(a, 10n ** BigInt(exponent)) : a * 10n ** BigInt(-exponent);
}

// The amount in scientific notation, rounded to `places` decimals first.
export function formatScientific(a: Money, places: number): string {
  const rounded = roundedTo(a, places);
  return scientific(rounded < 0n, rounded < 0n ? -rounded : rounded, places);
}

// The amount with `places` decimals (rounded half away from zero), "-" only when the
// rounded value is not zero; past kMaxWholeDigits whole digits in scientific notation.
// `thousands` shows it in units of 1,000 ("1.2" for 1,234).
export function formatMoney(a: Money, places: number, { thousands = false }: { thousands?: boolean } = {}): string {
  const rounded = roundedTo(a, places, thousands);
  const negative = rounded < 0n;
  const magnitude = negative ? -rounded : rounded;
  const digits = magnitude.toString().padStart(places + 1, "0");
  if (digits.length - places > kMaxWholeDigits) return scientific(negative, magnitude, places);
  const whole = digits.slice(0, digits.length - places);
  const fraction = places > 0 ? `.${digits.slice(digits.length - places)}` : "";
  return `${negative ? "-" : ""}${whole}${fraction}`;
}

// A value as text with two decimals, "0.00" for what is not a number.
export function twoDecimals(value: unknown): string {
  return formatMoney(moneyOr(value), 2);
}
