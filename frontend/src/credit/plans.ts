import type { SubscriptionLine, UiStatus } from "./subscription_store";

// The plans on sale and how a plan's button reads against the user's subscription.

export interface CreditPlan {
  id: "essential" | "plus" | "pro";
  name: string;
  price: number;
  value: number;
  dailyCap: number;
  popular: boolean;
  machine: string;
  rank: number;
}

export interface MachinePlan {
  id: "plus_machine" | "pro_machine";
  name: string;
  price: number;
  machine: string;
  taglineKey: string;
  rank: number;
}

export const kModelCount = "40+";
export const kPricingReferralPercent = 50;
export const kStarterMachine = "2 CPU · 1GB Memory · 1GB Storage";
export const kProviders = ["OpenAI", "Anthropic", "Google", "xAI", "Qwen", "DeepSeek", "Z.ai", "Kimi", "Mistral"];

export const kCreditPlans: readonly CreditPlan[] = [
  { id: "essential", name: "Essential", price: 39, value: 150, dailyCap: 5, popular: false, machine: kStarterMachine, rank: 1 },
  { id: "plus", name: "Plus", price: 79, value: 300, dailyCap: 10, popular: true, machine: "4 CPU · 2GB Memory · 2GB Storage", rank: 2 },
  { id: "pro", name: "Pro", price: 199, value: 900, dailyCap: 30, popular: false, machine: "8 CPU · 4GB Memory · 10GB Storage", rank: 3 },
];

export const kMachinePlans: readonly MachinePlan[] = [
  { id: "plus_machine", name: "Plus Machine", price: 7.99, machine: "4 CPU · 2GB Memory · 2GB Storage", taglineKey: "credit.pricing.machineTagline.plus", rank: 1 },
  { id: "pro_machine", name: "Pro Machine", price: 19.99, machine: "8 CPU · 4GB Memory · 10GB Storage", taglineKey: "credit.pricing.machineTagline.pro", rank: 2 },
];

export interface PlanLike {
  id: string;
  name: string;
  price: number;
  rank: number;
}

export type PlanAction =
  | { kind: "none" }
  | { kind: "subscribe" }
  | { kind: "confirm"; variant: "keep" | "upgrade" | "downgrade" | "switch" };

export interface PlanButton {
  labelKey: string;
  arrow: boolean;
  disabled: boolean;
  muted: boolean;
  action: PlanAction;
}

// The button of plan P against the line of its kind. `keepState` is false for machine
// plans, whose current card never offers to keep it.
export function planButton(plan: PlanLike, plans: readonly PlanLike[], line: SubscriptionLine | null, status: UiStatus, keepState: boolean): PlanButton {
  const current = line?.plan ?? null;
  const pending = line?.pendingPlan ?? null;
  const isCurrent = current === plan.id;
  const isPending = pending === plan.id;
  const live = status === "active" || status === "canceling" || status === "past_due";
  const free = status === "none" || status === "canceled";
  const currentRank = plans.find((p) => p.id === current)?.rank ?? null;
  const higher = currentRank !== null && plan.rank > currentRank;
  const lower = currentRank !== null && plan.rank < currentRank;
  const keep = keepState && isCurrent && pending !== null;

  let labelKey: string;
  if (isPending) labelKey = "credit.pricing.cta.switchingNextCycle";
  else if (keep) labelKey = "credit.pricing.cta.keepCurrentPlan";
  else if (isCurrent) labelKey = "credit.pricing.cta.currentPlan";
  else if (free) labelKey = "credit.pricing.cta.getPlan";
  else if (higher) labelKey = "credit.pricing.cta.upgradeTo";
  else if (lower) labelKey = "credit.pricing.cta.downgradeTo";
  else labelKey = "credit.pricing.cta.getPlan";

  let action: PlanAction = { kind: "none" };
  if (free) action = { kind: "subscribe" };
  else if (live && keep) action = { kind: "confirm", variant: "keep" };
  else if (live && !isCurrent && !isPending) action = { kind: "confirm", variant: higher ? "upgrade" : lower ? "downgrade" : "switch" };

  const currentDisabled = isCurrent && !keep;
  return {
    labelKey,
    arrow: !isCurrent && !isPending,
    disabled: isPending || currentDisabled,
    muted: currentDisabled,
    action: isPending || currentDisabled ? { kind: "none" } : action,
  };
}

export function planName(id: string | null, plans: readonly PlanLike[]): string {
  if (id === null) return "";
  return plans.find((p) => p.id === id)?.name ?? id;
}

export function priceOf(id: string | null, plans: readonly PlanLike[]): number {
  return plans.find((p) => p.id === id)?.price ?? 0;
}

export const kStatusBadge: Record<UiStatus, { key: string; tone: "neutral" | "success" | "warning" | "danger" | "info" }> = {
  none: { key: "credit.pricing.status.none", tone: "neutral" },
  active: { key: "credit.pricing.status.active", tone: "success" },
  canceling: { key: "credit.pricing.status.canceling", tone: "warning" },
  canceled: { key: "credit.pricing.status.canceled", tone: "neutral" },
  past_due: { key: "credit.pricing.status.pastDue", tone: "danger" },
  trialing: { key: "credit.pricing.status.trial", tone: "info" },
  incomplete: { key: "credit.pricing.status.incomplete", tone: "warning" },
  unpaid: { key: "credit.pricing.status.unpaid", tone: "danger" },
};
