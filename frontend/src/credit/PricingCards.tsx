import { useState } from "react";

import { useI18n } from "../i18n";
import { Badge, Button, Spinner } from "../ui/primitives";
import { kCreditPlans, kMachinePlans, kModelCount, planButton, planName, priceOf, type CreditPlan, type MachinePlan, type PlanLike } from "./plans";
import type { PlanType } from "./pricing_actions";
import type { SubscriptionLine, UiStatus } from "./subscription_store";

export interface ConfirmRequest {
  title: string;
  message: string;
  confirmLabel: string;
  run(): Promise<void>;
}

// A card's confirmation: the change runs with both buttons disabled, and the dialog
// closes when it ends, whatever the outcome.
export function PlanConfirmDialog({ request, onClose }: { request: ConfirmRequest; onClose(): void }) {
  const { t } = useI18n();
  const [busy, setBusy] = useState(false);
  const confirm = async () => {
    setBusy(true);
    try {
      await request.run();
    } finally {
      setBusy(false);
      onClose();
    }
  };
  return (
    <div
      className="modal-backdrop credit-confirm"
      onClick={(event) => {
        if (event.target === event.currentTarget && !busy) onClose();
      }}
    >
      <div className="modal" role="alertdialog" aria-modal="true" aria-label={request.title}>
        <h3>{request.title}</h3>
        <p>{request.message}</p>
        <div className="credit-confirm__actions">
          <Button disabled={busy} onClick={onClose}>
            {t("credit.pricing.confirm.cancel")}
          </Button>
          <Button variant="primary" disabled={busy} onClick={() => void confirm()}>
            {busy ? <Spinner size={14} /> : request.confirmLabel}
          </Button>
        </div>
      </div>
    </div>
  );
}

export interface PlanCardProps {
  line: SubscriptionLine | null;
  status: UiStatus;
  signedIn: boolean;
  onSignInNeeded(): void;
  onSubscribe(planId: string): Promise<void>;
  onChange(planId: string, planType: PlanType): Promise<void>;
}

const price = (value: number, places: number) => value.toFixed(places);

function useCardAction(plan: PlanLike, plans: readonly PlanLike[], type: PlanType, props: PlanCardProps) {
  const { t } = useI18n();
  const [busy, setBusy] = useState(false);
  const [confirm, setConfirm] = useState<ConfirmRequest | null>(null);
  const button = planButton(plan, plans, props.line, props.status, type === "credit");
  const places = type === "machine" ? 2 : 0;
  const currentId = props.line?.plan ?? null;
  const values = {
    planName: plan.name,
    pendingName: planName(props.line?.pendingPlan ?? null, plans),
    targetPrice: price(plan.price, places),
    currentPrice: price(priceOf(currentId, plans), places),
  };
  const click = async () => {
    if (!props.signedIn) {
      props.onSignInNeeded();
      return;
    }
    const action = button.action;
    if (action.kind === "subscribe") {
      setBusy(true);
      try {
        await props.onSubscribe(plan.id);
      } finally {
        setBusy(false);
      }
      return;
    }
    if (action.kind !== "confirm") return;
    const machine = type === "machine";
    const texts = {
      keep: ["credit.pricing.confirm.cancelDowngradeTitle", "credit.pricing.confirm.cancelDowngradeMessage", "credit.pricing.confirm.keepCurrent"],
      upgrade: ["credit.pricing.confirm.upgradeTitle", machine ? "credit.pricing.confirm.machineUpgradeMessage" : "credit.pricing.confirm.upgradeMessage", "credit.pricing.confirm.upgrade"],
      downgrade: ["credit.pricing.confirm.downgradeTitle", machine ? "credit.pricing.confirm.machineDowngradeMessage" : "credit.pricing.confirm.downgradeMessage", "credit.pricing.confirm.downgrade"],
      switch: ["credit.pricing.confirm.switchTitle", "credit.pricing.confirm.switchMessage", "credit.pricing.confirm.confirm"],
    }[action.variant] as [string, string, string];
    setConfirm({
      title: t(texts[0], values),
      message: t(texts[1], values),
      confirmLabel: t(texts[2]),
      run: async () => {
        setBusy(true);
        try {
          await props.onChange(plan.id, type);
        } finally {
          setBusy(false);
        }
      },
    });
  };
  const control = (
    <>
      <Button
        variant={button.muted ? "secondary" : "primary"}
        className="credit-plan__cta"
        disabled={busy || button.disabled}
        data-muted={button.muted ? "" : undefined}
        onClick={() => void click()}
      >
        {busy ? <Spinner size={14} /> : `${t(button.labelKey, { planName: plan.name })}${button.arrow ? " ↗" : ""}`}
      </Button>
      {confirm !== null && <PlanConfirmDialog request={confirm} onClose={() => setConfirm(null)} />}
    </>
  );
  return { control, isCurrent: currentId === plan.id, isPending: props.line?.pendingPlan === plan.id };
}

export function PlanCard({ plan, ...props }: PlanCardProps & { plan: CreditPlan }) {
  const { t } = useI18n();
  const { control, isCurrent, isPending } = useCardAction(plan, kCreditPlans, "credit", props);
  return (
    <article className="credit-plan" data-plan={plan.id} data-current={isCurrent ? "" : undefined}>
      <header className="credit-plan__head">
        <h3>{plan.name}</h3>
        {plan.popular && <Badge tone="warning">{t("credit.pricing.mostPopular")}</Badge>}
        {isCurrent && <Badge tone="success">{t("credit.pricing.cta.current")}</Badge>}
        {isPending && <Badge>{t("credit.pricing.cta.nextCycle")}</Badge>}
      </header>
      <div className="credit-plan__value">
        <s>${plan.value}</s> <strong>${plan.price}</strong>
        <span>{t("credit.pricing.perMonth")}</span>
        <div>{t("credit.pricing.dailyCap", { amount: plan.dailyCap })}</div>
        <div>{t("credit.pricing.modelCount", { count: kModelCount })}</div>
      </div>
      {control}
      <p>{t("credit.pricing.eachMonthBuild")}</p>
      <ul>
        {[1, 2, 3].map((n) => (
          <li key={n}>{t(`credit.pricing.feature.${plan.id}.${n}`)}</li>
        ))}
      </ul>
      <div className="credit-plan__machine">
        <strong>{t(`credit.pricing.freeMachine.${plan.id}`)}</strong>
        <span>{plan.machine}</span>
      </div>
      <p className="credit-plan__tagline">{t(`credit.pricing.tagline.${plan.id}`)}</p>
      <p className="credit-plan__footnote">{t(`credit.pricing.footnote.${plan.id}`)}</p>
    </article>
  );
}

export function MachinePlanCard({ plan, ...props }: PlanCardProps & { plan: MachinePlan }) {
  const { t } = useI18n();
  const { control, isCurrent, isPending } = useCardAction(plan, kMachinePlans, "machine", props);
  return (
    <article className="credit-plan credit-plan--machine" data-plan={plan.id} data-current={isCurrent ? "" : undefined}>
      <header className="credit-plan__head">
        <h3>{plan.name}</h3>
        {isCurrent && <Badge tone="success">{t("credit.pricing.cta.current")}</Badge>}
        {isPending && <Badge>{t("credit.pricing.cta.nextCycle")}</Badge>}
      </header>
      <div className="credit-plan__value">
        <strong>${price(plan.price, 2)}</strong>
        <span>{t("credit.pricing.perMonth")}</span>
      </div>
      <div className="credit-plan__machine">{plan.machine}</div>
      <p>{t("credit.pricing.machinePureNote")}</p>
      {control}
      <p className="credit-plan__tagline">{t(plan.taglineKey)}</p>
    </article>
  );
}
