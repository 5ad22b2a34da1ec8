import { commands } from "../backend/commands";
import { pagePlatform } from "../shell/page_platform";
import { pageClipboard } from "../ui/page_clipboard";
import type { ClipboardService } from "../ui/clipboard";
import { creditStore, type CreditStore } from "./credit_store";
import { cardSessionStore, checkoutIntent, checkoutToken, rechargeStore, type CheckoutIntentStore, type PendingCardSession, type PendingList, type PendingRecharge } from "./pending_lists";

// What the top-up dialog reaches outside itself, so tests hand in fakes.
export interface RechargeDeps {
  credit: CreditStore;
  cards: PendingList<PendingCardSession>;
  recharges: PendingList<PendingRecharge>;
  intent: CheckoutIntentStore;
  checkoutToken(): string;
  clipboard: ClipboardService;
  createCheckout(args: { amountUsd: number; successUrl: string; cancelUrl: string }): Promise<unknown>;
  redeem(code: string): Promise<unknown>;
  claimMigration(): Promise<unknown>;
  openUrl(url: string): Promise<unknown>;
  now(): number;
}

export const liveRechargeDeps: RechargeDeps = {
  credit: creditStore,
  cards: cardSessionStore,
  recharges: rechargeStore,
  intent: checkoutIntent,
  checkoutToken,
  clipboard: pageClipboard,
  createCheckout: (args) => commands.creditStripeCreateSession(args),
  redeem: (code) => commands.creditRedeemGiftCard({ code }),
  claimMigration: () => commands.creditMigrationClaim(),
  openUrl: (url) => pagePlatform.openUrl(url),
  now: () => Date.now(),
};
