import { errorValue } from "../backend/errors";
import { kFreeCredits } from "./credit_store";
import { dollars, formatMoney, kZero, maxMoney, moneyOr } from "./money";

// Bonus codes: KR-XXXX-XXXX-XXXX, typed in any case and with any separators.

export const kBonusCodeMaxLength = 17;

export function formatBonusCode(input: string): string {
  const chars = input.toUpperCase().replace(/[^A-Z0-9]/g, "").slice(0, 14);
  const groups = [chars.slice(0, 2), chars.slice(2, 6), chars.slice(6, 10), chars.slice(10, 14)];
  return groups.filter((group) => group.length > 0).join("-");
}

// The message key for a failed redemption, or the error's own message; null for the default.
export function redeemFailure(error: unknown): { key: string } | { text: string } {
  const value = errorValue(error);
  const fields = typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
  const detail = (typeof fields.detail === "string" ? fields.detail : "").toLowerCase();
  switch (fields.status) {
    case 404:
      return { key: "credit.errors.invalidCode" };
    case 410:
      if (detail.includes("by this account") || detail.includes("already redeemed")) return { key: "credit.errors.alreadyRedeemed" };
      if (detail.includes("revoked")) return { key: "credit.errors.codeRevoked" };
      if (detail.includes("expired")) return { key: "credit.errors.codeExpired" };
      return { key: "credit.errors.redeemFailed" };
    case 403:
      return { key: "credit.errors.codeOtherAccount" };
  }
  if (typeof fields.message === "string" && fields.message !== "") return { text: fields.message };
  if (value instanceof Error && value.message !== "") return { text: value.message };
  return { key: "credit.errors.redeemFailed" };
}

// What a successful redemption tells the user (fixed English texts).
export function redeemResult(reply: unknown): string {
  const f = typeof reply === "object" && reply !== null ? (reply as Record<string, unknown>) : {};
  const amount = formatMoney(moneyOr(f.amount), 2);
  if (f.creditedTo === "machine") {
    const balance = formatMoney(maxMoney(moneyOr(f.newBalance) + dollars(kFreeCredits), kZero), 2);
    return `+${amount} credits redeemed! New balance: ${balance} credits`;
  }
  return `+${amount} credits recorded. Credits will be available after your agent is created.`;
}
