import { dollars, money, percentOf, type Money } from "./money";

// The dollar amount typed on the Card and Crypto tabs.

export const kAmountPresets = ["10", "20", "50", "100"] as const;
export const kDefaultAmount = "20";
export const kMinAmount = 1;
export const kMaxAmount = 500;
export const kReferralBonusPercent = 10;

// The field keeps digits and one dot; an edit that would add a second dot is refused.
export function acceptAmountEdit(previous: string, next: string): string {
  const kept = next.replace(/[^0-9.]/g, "");
  return (kept.match(/\./g)?.length ?? 0) > 1 ? previous : kept;
}

export type AmountProblem = "invalid" | "range";

export function amountProblem(text: string): AmountProblem | null {
  const value = money(text);
  if (value === null || value <= 0n) return "invalid";
  if (value < dollars(kMinAmount) || value > dollars(kMaxAmount)) return "range";
  return null;
}

export const amountProblemKey: Record<AmountProblem, string> = {
  invalid: "credit.errors.invalidAmount",
  range: "credit.errors.amountOutOfRange",
};

export function amountValue(text: string): Money {
  const value = money(text);
  return value !== null && value > 0n ? value : 0n;
}

// Credits received: one per dollar plus the bonus percent.
export function creditsReceived(text: string, bonusPercent: number): Money {
  const amount = amountValue(text);
  return amount + percentOf(amount, bonusPercent);
}
