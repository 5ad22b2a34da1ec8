import { useEffect, useState } from "react";

import { useProfile } from "../account/profile_store";
import { useI18n } from "../i18n";
import { useSession } from "../session/session";
import { Segmented, Spinner } from "../ui/primitives";
import { freeCreditsHint } from "./balance_text";
import { bonusRecords } from "./bonus_records";
import { BonusTab } from "./BonusTab";
import { CardTab } from "./CardTab";
import { creditDialogs, useCreditDialogs, type CreditDialogsStore, type RechargeTab } from "./credit_dialogs";
import { useCreditSummary } from "./credit_store";
import { CreditModal } from "./CreditModal";
import { CryptoTab } from "./CryptoTab";
import { formatMoney } from "./money";
import { liveRechargeDeps, type RechargeDeps } from "./recharge_deps";
import { subscriptionView, useSubscriptionStore } from "./subscription_store";

function BalanceBlock({ deps }: { deps: RechargeDeps }) {
  const { t } = useI18n();
  const summary = useCreditSummary(deps.credit);
  const hint = freeCreditsHint(summary);
  return (
    <div className="credit-balance">
      <span className="credit-balance__label">{t("credit.currentBalance")}</span>
      {!summary.hasLoaded && !summary.hasError ? (
        <Spinner size={14} />
      ) : (
        <span className="credit-balance__value">
          {hint !== null && <span className="credit-balance__hint"> {hint}</span>}
          <strong>{formatMoney(summary.balance, 2)}</strong> {t("credit.credits")}
        </span>
      )}
    </div>
  );
}

function SubscriptionBanner({ onSubscribe }: { onSubscribe(): void }) {
  const { t } = useI18n();
  const isLoading = useSubscriptionStore((s) => s.isLoading);
  const record = useSubscriptionStore((s) => s.record);
  if (isLoading || subscriptionView(record).subscribed) return null;
  return (
    <button type="button" className="credit-sub-banner" onClick={onSubscribe}>
      <span>{t("credit.subscriptionBannerText")}</span>
      <span className="credit-sub-banner__cta">{t("credit.subscriptionBannerCta")} →</span>
    </button>
  );
}

export function RechargeModal({ deps = liveRechargeDeps, dialogs = creditDialogs }: { deps?: RechargeDeps; dialogs?: CreditDialogsStore }) {
  const { t } = useI18n();
  const isOpen = useCreditDialogs((s) => s.rechargeOpen, dialogs);
  const opening = useCreditDialogs((s) => s.rechargeOpening, dialogs);
  const initialTab = useCreditDialogs((s) => s.rechargeTab, dialogs);
  const signedIn = useSession((s) => s.snapshot?.has_session === true);
  const userId = useProfile((s) => (typeof s.profile?.userInfoId === "string" ? s.profile.userInfoId : null));
  const [tab, setTab] = useState<RechargeTab>("cash");

  useEffect(() => {
    if (!isOpen) return;
    setTab(initialTab);
    if (signedIn) {
      void deps.credit.getState().refresh("balance", true);
      void deps.credit.getState().refresh("migration", true);
      void bonusRecords.getState().loadReferral();
    }
    // Each opening (counted by `opening`) starts over on its own tab.
  }, [isOpen, opening, initialTab, signedIn, deps.credit]);

  useEffect(() => {
    if (isOpen) void bonusRecords.getState().loadWoo(userId);
  }, [isOpen, userId]);

  if (!isOpen) return null;
  const close = () => dialogs.getState().closeRecharge();
  const subscribe = () => {
    close();
    dialogs.getState().openPricing();
  };
  return (
    <CreditModal title={t("credit.rechargeTitle")} titleId="credit-recharge-title" closeLabel={t("account.close")} onClose={close} closeOnEscape={false} className="credit-recharge">
      <Segmented<RechargeTab>
        label={t("credit.rechargeTitle")}
        full
        value={tab}
        onChange={setTab}
        items={[
          { value: "cash", label: t("credit.tab.card") },
          { value: "crypto", label: t("credit.tab.crypto") },
          { value: "bonus", label: t("credit.tab.bonus") },
        ]}
      />
      <BalanceBlock deps={deps} />
      <SubscriptionBanner onSubscribe={subscribe} />
      {tab === "cash" && <CardTab deps={deps} onDone={close} />}
      {tab === "crypto" && <CryptoTab deps={deps} />}
      {tab === "bonus" && <BonusTab deps={deps} />}
    </CreditModal>
  );
}
