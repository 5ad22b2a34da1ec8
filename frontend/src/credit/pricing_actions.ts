import { commands } from "../backend/commands";
import { formatPlansError } from "../backend/errors";
import { pagePlatform } from "../shell/page_platform";
import { settingsPanelStore } from "../shell/settings_panel_store";
import { toastQueue, type ToastQueue } from "../ui/toast_queue";
import { creditDialogs } from "./credit_dialogs";
import { creditStore, type CreditStore } from "./credit_store";
import { subscriptionStore, type SubscriptionStore } from "./subscription_store";

// What the pricing screen does outside itself. Every service page it opens has passed
// the backend's address check (https, or loopback while the local stand-in is in use).

export type PlanType = "credit" | "machine";

export interface PricingDeps {
  subscriptions: SubscriptionStore;
  credit: CreditStore;
  toasts: ToastQueue;
  subscribe(plan: string): Promise<unknown>;
  changePlan(newPlan: string, planType: PlanType): Promise<unknown>;
  reactivate(planType: PlanType): Promise<unknown>;
  billingPortal(): Promise<unknown>;
  openUrl(url: string): Promise<unknown>;
  openRecharge(): void;
  openAccount(): void;
}

export const livePricingDeps: PricingDeps = {
  subscriptions: subscriptionStore,
  credit: creditStore,
  toasts: toastQueue,
  subscribe: (plan) => commands.subscriptionSubscribe({ plan }),
  changePlan: (newPlan, planType) => commands.subscriptionChangePlan({ newPlan, planType }),
  reactivate: (planType) => commands.subscriptionReactivate({ planType }),
  billingPortal: () => commands.subscriptionBillingPortal({}),
  openUrl: (url) => pagePlatform.openUrl(url),
  openRecharge: () => creditDialogs.getState().openRecharge("cash"),
  openAccount: () => settingsPanelStore.getState().open("profile"),
};

export function urlOf(reply: unknown, key: string): string {
  const value = typeof reply === "object" && reply !== null ? (reply as Record<string, unknown>)[key] : undefined;
  if (typeof value !== "string" || value === "") throw new Error("the service answered no page to open");
  return value;
}

export const errorText = (error: unknown): string => formatPlansError(error);
