import type { CreditSummary } from "./credit_store";
import { formatMoney, formatScientific, type Money } from "./money";

const kDollar = 10n ** 12n;
const kUnits: readonly [bigint, string][] = [
  [10n ** 3n * kDollar, "k"],
  [10n ** 6n * kDollar, "M"],
  [10n ** 9n * kDollar, "B"],
  [10n ** 12n * kDollar, "T"],
];

// The balance as the header badge shows it: two decimals, whole dollars from 100 on,
// $1.2k from 1,000 on (M, B and T above), scientific from a thousand trillion on. Its
// length is bounded whatever the service answers.
export function compactBalance(balance: Money): string {
  const magnitude = balance < 0n ? -balance : balance;
  if (magnitude < 100n * kDollar) return `$${formatMoney(balance, 2)}`;
  if (magnitude < 1000n * kDollar) return `$${formatMoney(balance, 0)}`;
  for (const [unit, suffix] of kUnits) {
    const text = formatMoney((balance * kDollar) / unit, 1);
    if (Math.abs(Number(text)) < 1000) return `$${text}${suffix}`;
  }
  return `$${formatScientific(balance, 1)}`;
}

// The free-allowance hint for accounts that never topped up; null otherwise.
export function freeCreditsHint(summary: CreditSummary): string | null {
  if (summary.totalRecharged > 0n) return null;
  if (summary.isFullSafetyNet) return "(incl. $5.00 free credits)";
  return `($${formatMoney(summary.safetyNetRemaining, 2)} free credits remaining)`;
}
