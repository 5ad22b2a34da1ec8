import type { CreditSummary } from "./credit_store";
import { formatMoney, type Money } from "./money";

// The balance as the header badge shows it: $1.2k from 1,000 on, whole dollars from 100
// on, else two decimals.
export function compactBalance(balance: Money): string {
  if (balance >= 1000n * 10n ** 12n) return `$${formatMoney(balance, 1, { thousands: true })}k`;
  if (balance >= 100n * 10n ** 12n) return `$${formatMoney(balance, 0)}`;
  return `$${formatMoney(balance, 2)}`;
}

// The free-allowance hint for accounts that never topped up; null otherwise.
export function freeCreditsHint(summary: CreditSummary): string | null {
  if (summary.totalRecharged > 0n) return null;
  if (summary.isFullSafetyNet) return "(incl. $5.00 free credits)";
  return `($${formatMoney(summary.safetyNetRemaining, 2)} free credits remaining)`;
}
