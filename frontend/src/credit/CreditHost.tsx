import { useEffect } from "react";

import { useSession } from "../session/session";
import { bonusRecords } from "./bonus_records";
import { CreditHistoryModal } from "./CreditHistoryModal";
import { CreditOverview } from "./CreditOverview";
import { CreditWatchers } from "./CreditWatchers";
import { PricingModal } from "./PricingModal";
import { RechargeModal } from "./RechargeModal";
import { subscriptionStore } from "./subscription_store";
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
