import { useEffect, useLayoutEffect, useRef, useState } from "react";

import { dateLocale, useI18n } from "../i18n";
import { useSession } from "../session/session";
import { ErrorBoundary } from "../ui/ErrorBoundary";
import { Button, Skeleton, Spinner } from "../ui/primitives";
import { useBonusRecords } from "./bonus_records";
import { creditDialogs, useCreditDialogs, type CreditDialogsStore } from "./credit_dialogs";
import { CreditModal } from "./CreditModal";
import { kCreditPlans, kMachinePlans, kModelCount, kPricingReferralPercent, kProviders, kStarterMachine, kStatusBadge, planName, type PlanLike } from "./plans";
import { MachinePlanCard, PlanCard, type PlanCardProps } from "./PricingCards";
import { errorText, livePricingDeps, urlOf, type PlanType, type PricingDeps } from "./pricing_actions";
import { subscriptionView, useSubscriptionStore, type SubscriptionLine, type UiStatus } from "./subscription_store";

export const kFollowUpSettleMs = 10_000;

function StatusBadge({ status }: { status: UiStatus }) {
  const { t } = useI18n();
  const badge = kStatusBadge[status];
  return <span className={`badge credit-status credit-status--${badge.tone}`}>{t(badge.key)}</span>;
}

function pageDate(value: string | null, locale: string): string {
  if (value === null) return "";
  const at = new Date(value);
  return Number.isNaN(at.getTime()) ? value : at.toLocaleDateString(locale, { year: "numeric", month: "short", day: "numeric" });
}

function useBusy() {
  const [busy, setBusy] = useState(false);
  const run = async (work: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };
  return [busy, run] as const;
}

interface BannerProps {
  line: SubscriptionLine;
  status: UiStatus;
  plans: readonly PlanLike[];
  planType: PlanType;
  deps: PricingDeps;
  onFollowUp(): void;
}

function PlanBanner({ line, status, plans, planType, deps, onFollowUp }: BannerProps) {
  const { t, locale } = useI18n();
  const shown = dateLocale(locale);
  const [portalBusy, runPortal] = useBusy();
  const [reactivateBusy, runReactivate] = useBusy();
  const toast = deps.toasts.getState().push;
  const machine = planType === "machine";
  const openPortal = () =>
    runPortal(async () => {
      try {
        await deps.openUrl(urlOf(await deps.billingPortal(), "url"));
      } catch (error) {
        toast({ title: t("credit.pricing.toast.billingPortalFailed"), status: "error", ...(machine ? {} : { description: errorText(error) }) });
      }
    });
  const reactivate = () =>
    runReactivate(async () => {
      try {
        await deps.reactivate(planType);
        toast({
          title: t(machine ? "credit.pricing.toast.machineReactivated" : "credit.pricing.toast.reactivated"),
          description: t(machine ? "credit.pricing.toast.machineReactivatedDesc" : "credit.pricing.toast.reactivatedDesc"),
          status: "success",
        });
        if (!machine) onFollowUp();
      } catch (error) {
        toast({ title: t("credit.pricing.toast.reactivateFailed"), description: errorText(error), status: "error" });
      }
    });
  const ends = machine ? line.currentPeriodEnd : line.cancelAt;
  return (
    <section className="credit-banner" data-plan-type={planType}>
      <div className="credit-banner__head">
        <strong>
          {planName(line.plan, plans)}
          {machine ? "" : ` ${t("credit.pricing.planSuffix")}`}
        </strong>
        <StatusBadge status={status} />
      </div>
      {status === "active" && line.currentPeriodEnd !== null && (
        <p>
          {t("credit.pricing.nextRenewal")} {pageDate(line.currentPeriodEnd, shown)}
        </p>
      )}
      {status === "canceling" && ends !== null && (
        <p>
          {t("credit.pricing.expiresOn")} {pageDate(ends, shown)}
        </p>
      )}
      {!machine && status === "past_due" && (
        <p>
          {t("credit.pricing.paymentRetry")}
          {line.currentPeriodEnd !== null && ` · ${t("credit.pricing.currentPeriodEnds")} ${pageDate(line.currentPeriodEnd, shown)}`}
        </p>
      )}
      {!machine && line.pendingPlan !== null && <p>{t("credit.pricing.pendingNotice", { planName: planName(line.pendingPlan, plans) })}</p>}
      <div className="credit-banner__actions">
        <Button size="sm" disabled={portalBusy} onClick={() => void openPortal()}>
          {portalBusy ? <Spinner size={12} /> : t("credit.pricing.cta.manageBilling")}
        </Button>
        {status === "canceling" && (
          <Button size="sm" variant="primary" disabled={reactivateBusy} onClick={() => void reactivate()}>
            {reactivateBusy ? <Spinner size={12} /> : t("credit.pricing.cta.reactivate")}
          </Button>
        )}
      </div>
    </section>
  );
}

function PastDueBanner({ deps }: { deps: PricingDeps }) {
  const { t } = useI18n();
  const [busy, run] = useBusy();
  const open = () =>
    run(async () => {
      try {
        await deps.openUrl(urlOf(await deps.billingPortal(), "url"));
      } catch {
        deps.toasts.getState().push({ title: t("credit.pricing.toast.billingPortalFailed"), status: "error" });
      }
    });
  return (
    <section className="credit-banner credit-banner--past-due" role="alert">
      <strong>{t("credit.pricing.pastDueTitle")}</strong>
      <p>{t("credit.pricing.pastDueDesc")}</p>
      <Button size="sm" variant="danger" disabled={busy} onClick={() => void open()}>
        {busy ? <Spinner size={12} /> : t("credit.pricing.cta.updatePayment")}
      </Button>
    </section>
  );
}

// Gives the value blocks of the four cards the height of the tallest, once per frame.
function useEqualValueHeights(grid: React.RefObject<HTMLDivElement | null>, ready: boolean) {
  useLayoutEffect(() => {
    const root = grid.current;
    if (!ready || !root || typeof ResizeObserver === "undefined") return;
    let frame = 0;
    const blocks = () => [...root.querySelectorAll<HTMLElement>(".credit-plan__value")];
    const measure = () => {
      frame = 0;
      const all = blocks();
      for (const block of all) block.style.minHeight = "";
      const tallest = Math.max(0, ...all.map((block) => block.offsetHeight));
      for (const block of all) block.style.minHeight = `${tallest}px`;
    };
    const observer = new ResizeObserver(() => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    });
    for (const block of blocks()) observer.observe(block);
    return () => {
      observer.disconnect();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [grid, ready]);
}

export function PricingModal({ deps = livePricingDeps, dialogs = creditDialogs }: { deps?: PricingDeps; dialogs?: CreditDialogsStore }) {
  const { t } = useI18n();
  const isOpen = useCreditDialogs((s) => s.pricingOpen, dialogs);
  const signedIn = useSession((s) => s.snapshot?.has_session === true);
  const record = useSubscriptionStore((s) => s.record, deps.subscriptions);
  const [followUp, setFollowUp] = useState(false);

  // The page behind does not scroll while the dialog is open.
  useEffect(() => {
    if (!isOpen) return;
    const previous = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    return () => {
      document.body.style.overflow = previous;
    };
  }, [isOpen]);

  // A follow-up settles 10 s after the subscription last changed, with one more load.
  useEffect(() => {
    if (!followUp) return;
    const timer = setTimeout(() => {
      void deps.subscriptions.getState().load(signedIn, true);
      setFollowUp(false);
    }, kFollowUpSettleMs);
    return () => clearTimeout(timer);
  }, [followUp, record, deps.subscriptions, signedIn]);

  if (!isOpen) return null;
  const close = () => dialogs.getState().closePricing();

  const runFollowUp = () => {
    setFollowUp(true);
    void deps.subscriptions
      .getState()
      .load(signedIn, true)
      .then(() => deps.credit.getState().refresh("balance"));
  };

  // A fault in the plans' content leaves the rest of the window, and this dialog's close
  // button, working.
  return (
    <CreditModal title={t("credit.pricing.heading")} titleId="credit-pricing-title" closeLabel={t("account.close")} onClose={close} className="credit-pricing">
      <ErrorBoundary>
        <PricingBody deps={deps} signedIn={signedIn} followUp={followUp} onFollowUp={runFollowUp} close={close} />
      </ErrorBoundary>
    </CreditModal>
  );
}

interface PricingBodyProps {
  deps: PricingDeps;
  signedIn: boolean;
  followUp: boolean;
  onFollowUp(): void;
  close(): void;
}

function PricingBody({ deps, signedIn, followUp, onFollowUp: runFollowUp, close }: PricingBodyProps) {
  const { t } = useI18n();
  const record = useSubscriptionStore((s) => s.record, deps.subscriptions);
  const isLoading = useSubscriptionStore((s) => s.isLoading, deps.subscriptions);
  const hasInviter = useBonusRecords((s) => s.referral?.hasBoundInviter === true);
  const grid = useRef<HTMLDivElement | null>(null);
  const view = subscriptionView(record);
  useEqualValueHeights(grid, !isLoading);

  const toast = deps.toasts.getState().push;

  const subscribe = async (planId: string) => {
    try {
      await deps.openUrl(urlOf(await deps.subscribe(planId), "checkoutUrl"));
      toast({ title: t("credit.pricing.toast.checkoutOpened"), status: "info", autoClose: 8000 });
    } catch (error) {
      toast({ title: t("credit.pricing.toast.operationFailed"), description: errorText(error), status: "error" });
    }
  };

  const change = async (planId: string, planType: PlanType) => {
    try {
      const reply = (await deps.changePlan(planId, planType)) as Record<string, unknown> | null;
      const action = reply?.action;
      const invoice = typeof reply?.hostedInvoiceUrl === "string" && reply.hostedInvoiceUrl !== "" ? reply.hostedInvoiceUrl : null;
      if (action === "upgrade_requires_3ds" && invoice !== null) {
        await deps.openUrl(invoice);
        toast({ title: t("credit.pricing.toast.identityVerify"), status: "info", autoClose: 8000 });
        return;
      }
      if (action === "upgrade") toast({ title: t("credit.pricing.toast.upgraded"), description: t("credit.pricing.toast.upgradedDesc"), status: "success", autoClose: 8000 });
      else if (action === "upgrade_requires_3ds") toast({ title: t("credit.pricing.toast.identityVerify"), status: "info", autoClose: 5000 });
      else if (action === "downgrade_scheduled")
        toast({ title: t("credit.pricing.toast.downgradeScheduled"), description: t("credit.pricing.toast.downgradeScheduledDesc"), status: "success", autoClose: 8000 });
      else if (action === "revert_downgrade")
        toast({ title: t("credit.pricing.toast.downgradeCanceled"), description: t("credit.pricing.toast.downgradeCanceledDesc"), status: "success", autoClose: 8000 });
      runFollowUp();
    } catch (error) {
      toast({ title: t("credit.pricing.toast.operationFailed"), description: errorText(error), status: "error" });
    }
  };

  const cardProps = (line: SubscriptionLine | null, status: UiStatus): PlanCardProps => ({
    line,
    status,
    signedIn,
    onSignInNeeded: () => toast({ title: t("credit.pricing.toast.signInRequired"), status: "error" }),
    onSubscribe: subscribe,
    onChange: change,
  });
  const showCreditBanner = view.creditSub !== null && view.creditUiStatus !== "none" && view.creditUiStatus !== "canceled";
  const showMachineBanner = view.machineSub !== null && view.machineUiStatus !== "none" && view.machineUiStatus !== "canceled";

  return (
    <>
      <p className="credit-pricing__sub">{t("credit.pricing.subheading")}</p>
      <div className="credit-pricing__providers">
        {kProviders.map((name) => (
          <span key={name}>{name}</span>
        ))}
      </div>
      {hasInviter && (
        <p className="credit-pricing__referral">
          <strong>{t("credit.pricing.referralLead")}</strong> {t("credit.pricing.referralBody", { percent: kPricingReferralPercent })}
        </p>
      )}
      {followUp && (
        <p className="credit-pricing__updating" role="status">
          <Spinner size={12} /> {t("credit.pricing.checkoutPolling")}
        </p>
      )}
      {isLoading ? (
        <Skeleton lines={2} />
      ) : (
        showCreditBanner &&
        view.creditSub !== null && (
          <PlanBanner line={view.creditSub} status={view.creditUiStatus} plans={kCreditPlans} planType="credit" deps={deps} onFollowUp={runFollowUp} />
        )
      )}
      {view.uiStatus === "past_due" && <PastDueBanner deps={deps} />}
      {isLoading ? (
        <div className="credit-pricing__grid">
          {[0, 1, 2, 3].map((n) => (
            <Skeleton key={n} lines={6} />
          ))}
        </div>
      ) : (
        <div ref={grid} className="credit-pricing__grid">
          <article className="credit-plan credit-plan--payg">
            <header className="credit-plan__head">
              <h3>{t("credit.pricing.paygName")}</h3>
            </header>
            <div className="credit-plan__value">
              <strong>$~</strong>
              <span>{t("credit.pricing.perMonth")}</span>
              <div>{t("credit.pricing.paygUsageBased")}</div>
              <div>{t("credit.pricing.modelCount", { count: kModelCount })}</div>
            </div>
            <Button
              className="credit-plan__cta"
              onClick={() => {
                if (signedIn) {
                  close();
                  deps.openRecharge();
                } else deps.openAccount();
              }}
            >
              + {t("credit.pricing.recharge")} ↗
            </Button>
            <p>{t("credit.pricing.paygHowItWorks")}</p>
            <ul>
              <li>{t("credit.pricing.paygFeature1")}</li>
              <li>{t("credit.pricing.paygFeature2")}</li>
              <li>{t("credit.pricing.paygFeature3")}</li>
            </ul>
            <div className="credit-plan__machine">
              <strong>{t("credit.pricing.paygFreeMachine")}</strong>
              <span>{kStarterMachine}</span>
            </div>
            <p className="credit-plan__tagline">{t("credit.pricing.paygTagline")}</p>
            <p className="credit-plan__footnote">{t("credit.pricing.paygFootnote")}</p>
          </article>
          {kCreditPlans.map((plan) => (
            <PlanCard key={plan.id} plan={plan} {...cardProps(view.creditSub, view.creditUiStatus)} />
          ))}
        </div>
      )}
      <h3 className="credit-pricing__machine-heading">{t("credit.pricing.machineHeading")}</h3>
      <p className="credit-pricing__sub">{t("credit.pricing.machineSubheading")}</p>
      {!isLoading && showMachineBanner && view.machineSub !== null && (
        <PlanBanner line={view.machineSub} status={view.machineUiStatus} plans={kMachinePlans} planType="machine" deps={deps} onFollowUp={runFollowUp} />
      )}
      <div className="credit-pricing__machines">
        {kMachinePlans.map((plan) => (
          <MachinePlanCard key={plan.id} plan={plan} {...cardProps(view.machineSub, view.machineUiStatus)} />
        ))}
      </div>
    </>
  );
}
