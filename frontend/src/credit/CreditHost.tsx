import { useEffect } from "react";

import { useSession } from "../session/session";
import { walletDialogStore } from "../wallet/wallet_dialog_store";
import { bonusRecords } from "./bonus_records";
import { CreditHistoryModal } from "./CreditHistoryModal";
import { CreditOverview } from "./CreditOverview";
import { CreditWatchers } from "./CreditWatchers";
import { PricingModal } from "./PricingModal";
import { RechargeModal } from "./RechargeModal";
import { subscriptionStore } from "./subscription_store";
import { creditDialogs } from "./credit_dialogs";
import "./credit.css";

// The credit dialogs and the top-up tracking, mounted once in the main window. The
// subscription state and the referral status load at start-up and at each sign-in, so
// the top-up banner and the pricing page have them before they open.
export function CreditHost() {
  const signedIn = useSession((s) => s.snapshot?.has_session === true);
  useEffect(() => {
    void subscriptionStore.getState().load(signedIn);
    if (signedIn) void bonusRecords.getState().loadReferral();
  }, [signedIn]);
  // The balance popup's wallet section opens the agent wallet dialog.
  useEffect(() => {
    creditDialogs.getState().setWalletOpener(walletDialogStore.getState().open);
    return () => creditDialogs.getState().setWalletOpener(null);
  }, []);
  return (
    <>
      <CreditWatchers />
      <CreditOverview />
      <RechargeModal />
      <CreditHistoryModal />
      <PricingModal />
    </>
  );
}
