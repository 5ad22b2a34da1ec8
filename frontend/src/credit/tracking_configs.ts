import type { TextValues } from "../i18n";
import { formatMoney, money } from "./money";
import {
  cardSessionStore,
  rechargeStore,
  type PendingCardSession,
  type PendingList,
  type PendingRecharge,
} from "./pending_lists";
import type { TrackerConfig, TxAnswer } from "./topup_tracker";

// How each kind of top-up reads a status answer and what it tells the user when the
// service first sees it.

type Translate = (key: string, values?: TextValues) => string;
export type Announce = (title: string, description: string) => void;

// A stored amount as two decimals when it is a number above 0, else `fallback`.
export function storedAmount(amount: string, fallback: string): string {
  const value = money(amount);
  return value !== null && value > 0n ? formatMoney(value, 2) : fallback;
}

export function cardVerdict(element: PendingCardSession, answer: TxAnswer): PendingCardSession | null {
  if (answer.credited && !answer.pending) return { ...element, status: "credited" };
  if (answer.pending && !answer.credited) return element.status === "submitted" ? { ...element, status: "optimistic" } : null;
  return null;
}

// A transfer that the service had booked before the user pasted its hash is a duplicate.
export function rechargeVerdict(element: PendingRecharge, answer: TxAnswer): PendingRecharge | null {
  if (answer.credited && !answer.pending) {
    if (answer.processedAt !== null && Date.parse(answer.processedAt) < element.createdAt) {
      return { ...element, status: "duplicate", processedAt: answer.processedAt };
    }
    return { ...element, status: "credited" };
  }
  if (answer.pending && !answer.credited) return element.status === "submitted" ? { ...element, status: "optimistic" } : null;
  return null;
}

export function cardTracking(
  t: () => Translate,
  announce: Announce,
  list: PendingList<PendingCardSession> = cardSessionStore,
): TrackerConfig<PendingCardSession> {
  return {
    list,
    idOf: (e) => e.sessionId,
    verdict: cardVerdict,
    announce: (e) =>
      announce(
        t()("credit.toast.stripeCardReceivedTitle"),
        t()("credit.toast.stripeCardReceivedDesc", { amount: storedAmount(e.amount, "") }),
      ),
    slowOrder: ["submitted", "credited"],
  };
}

export function rechargeTracking(
  t: () => Translate,
  announce: Announce,
  list: PendingList<PendingRecharge> = rechargeStore,
): TrackerConfig<PendingRecharge> {
  return {
    list,
    idOf: (e) => e.txHash,
    verdict: rechargeVerdict,
    announce: (e) =>
      announce(
        t()("credit.toast.rechargeConfirmedTitle"),
        t()("credit.toast.rechargeConfirmedDesc", { amount: storedAmount(e.amount, e.amount), symbol: e.tokenSymbol }),
      ),
    slowOrder: ["submitted", "credited", "duplicate"],
  };
}
