import { useEffect } from "react";

import { profileStore } from "../account/profile_store";
import { useI18n } from "../i18n";
import { migrationDialogStore } from "../migration/migration_store";
import { useSession } from "../session/session";
import { Button, Spinner } from "../ui/primitives";
import { creditDialogs, useCreditDialogs, type CreditDialogsStore } from "./credit_dialogs";
import { creditStore, migrationOf, useCredit, useCreditSummary, type CreditStore } from "./credit_store";
import { CreditModal } from "./CreditModal";
import { kMigrationReward, useMigrationClaim } from "./migration_claim";
import { formatMoney, kZero, maxMoney } from "./money";

export interface CreditOverviewProps {
  store?: CreditStore;
  dialogs?: CreditDialogsStore;
  claim?: () => Promise<unknown>;
  refreshProfile?: () => void;
  openMigration?: () => void;
}

export function CreditOverview({
  store = creditStore,
  dialogs = creditDialogs,
  claim,
  refreshProfile = () => void profileStore.getState().fetchProfile(true),
  openMigration = () => migrationDialogStore.getState().open(),
}: CreditOverviewProps) {
  const { t } = useI18n();
  const signedIn = useSession((s) => s.snapshot?.has_session === true);
  const isOpen = useCreditDialogs((s) => s.overviewOpen, dialogs);
  const walletOpener = useCreditDialogs((s) => s.walletOpener, dialogs);
  const summary = useCreditSummary(store);
  const migration = migrationOf({ migration: useCredit((s) => s.migration, store) });
  const { claiming, claim: runClaim } = useMigrationClaim(store, claim);
  const visible = isOpen && signedIn;

  useEffect(() => {
    if (!visible) return;
    void store.getState().refreshAll(true);
    refreshProfile();
    // Each opening reloads; the callbacks are fixed for the dialog's life.
  }, [visible, store]);

  if (!visible) return null;
  const ui = dialogs.getState();
  const then = (next: () => void) => () => {
    ui.closeOverview();
    next();
  };
  const amount = kMigrationReward;

  return (
    <CreditModal title={t("credit.overview.accountBalance")} titleId="credit-overview-title" closeLabel={t("account.close")} onClose={ui.closeOverview} className="credit-overview">
      <section className="credit-overview__balance">
        <div className="credit-overview__label">{t("credit.overview.available")}</div>
        <div className="credit-overview__amount">${formatMoney(maxMoney(summary.balance, kZero), 2)}</div>
        <div className="credit-overview__actions">
          <Button variant="primary" onClick={then(() => ui.openRecharge("cash"))}>
            {t("credit.overview.recharge")}
          </Button>
          <Button onClick={then(ui.openHistory)}>{t("credit.overview.history")}</Button>
        </div>
      </section>
      <div
        className="credit-overview__row credit-overview__subscribe"
        role="button"
        tabIndex={0}
        onClick={then(ui.openPricing)}
        onKeyDown={(event) => {
          if (event.key === "Enter" || event.key === " ") {
            event.preventDefault();
            then(ui.openPricing)();
          }
        }}
      >
        <div className="credit-overview__title">{t("credit.overview.subscribeTitle")}</div>
        <div className="credit-overview__desc">{t("credit.overview.subscribeDesc")}</div>
      </div>
      {migration !== null && (
        <section className="credit-overview__row credit-overview__migration">
          <div className="credit-overview__title">{t("credit.overview.migrationTitle")}</div>
          {migration.alreadyClaimed ? (
            <>
              <div className="credit-overview__desc">{t("credit.overview.migrationClaimed", { amount })}</div>
              <span className="credit-overview__claimed">{t("credit.overview.migrationClaimedShort", { amount })}</span>
            </>
          ) : migration.completedMigration ? (
            <>
              <div className="credit-overview__desc">{t("credit.overview.migrationClaimableDesc", { amount })}</div>
              <Button variant="primary" disabled={claiming} onClick={() => void runClaim()}>
                {claiming ? (
                  <>
                    <Spinner size={12} /> {t("credit.overview.migrationClaiming")}
                  </>
                ) : (
                  t("credit.overview.migrationClaim", { amount })
                )}
              </Button>
            </>
          ) : (
            <>
              <div className="credit-overview__desc">{t("credit.overview.migrationDesc", { amount })}</div>
              <Button onClick={then(openMigration)}>{t("credit.overview.migrationMigrate")}</Button>
            </>
          )}
        </section>
      )}
      {walletOpener !== null && (
        <section className="credit-overview__row credit-overview__wallet">
          <div className="credit-overview__title">{t("credit.overview.agentWalletTitle")}</div>
          <div className="credit-overview__desc">{t("credit.overview.agentWalletDesc")}</div>
          <Button onClick={then(walletOpener)}>{t("credit.overview.view")}</Button>
        </section>
      )}
    </CreditModal>
  );
}
