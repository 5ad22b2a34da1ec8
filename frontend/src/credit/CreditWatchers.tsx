import { useEffect, useRef, useState } from "react";
import { useStore } from "zustand";
import { createStore } from "zustand/vanilla";

import { useProfile } from "../account/profile_store";
import { commands } from "../backend/commands";
import { useBackendEvent } from "../backend/events";
import type { BackendClient } from "../backend/client";
import { backend } from "../backend/client";
import { useI18n } from "../i18n";
import { useSession } from "../session/session";
import { toastQueue, type ToastQueue } from "../ui/toast_queue";
import { confettiBurst } from "./confetti";
import { creditDialogs } from "./credit_dialogs";
import { creditStore, useCreditSummary, type CreditStore } from "./credit_store";
import { dollars, formatMoney } from "./money";
import {
  cardSessionStore,
  checkoutIntent,
  rechargeStore,
  type CheckoutIntentStore,
  type PendingCardSession,
  type PendingList,
  type PendingRecharge,
} from "./pending_lists";
import { createTopupTracker, type TopupTracker } from "./topup_tracker";
import { cardTracking, rechargeTracking } from "./tracking_configs";

// The window-wide tracking of top-ups in flight and the low-balance warning. Mounted
// once in the main window; nothing of it draws anything but toasts and the confetti.

export const kBalanceLoopMs = 60_000;
export const kLowToastMs = 8_000;

export interface CreditWatchersDeps {
  client: BackendClient;
  txStatus(id: string): Promise<unknown>;
  credit: CreditStore;
  cards: PendingList<PendingCardSession>;
  recharges: PendingList<PendingRecharge>;
  intent: CheckoutIntentStore;
  toasts: ToastQueue;
  confetti(): void;
  openRecharge(): void;
  now(): number;
}

export const liveWatcherDeps: CreditWatchersDeps = {
  client: backend,
  txStatus: (txHash) => commands.creditTxStatus({ txHash }),
  credit: creditStore,
  cards: cardSessionStore,
  recharges: rechargeStore,
  intent: checkoutIntent,
  toasts: toastQueue,
  confetti: () => {
    try {
      confettiBurst();
    } catch {
      // A celebration that cannot draw changes nothing.
    }
  },
  openRecharge: () => creditDialogs.getState().openRecharge(),
  now: () => Date.now(),
};

// Whether each watcher still asks about its "submitted" elements, so the screens show a
// spinner on such a row only while someone is asking about it.
export const trackingActivity = createStore<{ card: boolean; crypto: boolean }>()(() => ({ card: false, crypto: false }));

export function useTrackingActive(slot: "card" | "crypto"): boolean {
  return useStore(trackingActivity, (s) => s[slot]);
}

function useTracker(make: () => TopupTracker, signedIn: boolean, deps: CreditWatchersDeps, slot: "card" | "crypto") {
  const [tracker] = useState(make);
  useEffect(() => {
    const mirror = () => trackingActivity.setState({ [slot]: tracker.state.getState().asking });
    mirror();
    const stop = tracker.state.subscribe(mirror);
    return () => {
      stop();
      trackingActivity.setState({ [slot]: false });
    };
  }, [tracker, slot]);
  useEffect(() => {
    if (!signedIn) return;
    tracker.start();
    return () => tracker.stop();
  }, [tracker, signedIn]);
  // Reconciliation by the pending record's update time.
  useEffect(
    () =>
      deps.credit.subscribe((state, previous) => {
        if (state.pending !== previous.pending) tracker.reconcile(state.pending.data?.updated_at);
      }),
    [tracker, deps.credit],
  );
  return tracker;
}

export function CreditWatchers({ deps = liveWatcherDeps }: { deps?: CreditWatchersDeps }) {
  const { t } = useI18n();
  const latestT = useRef(t);
  useEffect(() => {
    latestT.current = t;
  });
  const signedIn = useSession((s) => s.snapshot?.has_session === true);
  const trackerDeps = {
    txStatus: deps.txStatus,
    refreshBalance: () => void deps.credit.getState().refresh("balance", true),
    refreshPending: () => void deps.credit.getState().refresh("pending"),
  };
  const announce = (title: string, description: string) =>
    deps.toasts.getState().push({ title, description, status: "success" });
  const card = useTracker(
    () => createTopupTracker(cardTracking(() => latestT.current, announce, deps.cards), trackerDeps),
    signedIn,
    deps,
    "card",
  );
  useTracker(
    () => createTopupTracker(rechargeTracking(() => latestT.current, announce, deps.recharges), trackerDeps),
    signedIn,
    deps,
    "crypto",
  );

  // Only the return of a checkout this window began, by its token, changes anything:
  // any program can open a return link.
  useBackendEvent(
    "credit:result",
    (payload) => {
      const amount = deps.intent.take(payload.checkout);
      if (amount === null) return;
      if (payload.status === "success" && typeof payload.sessionId === "string" && payload.sessionId !== "") {
        deps.cards.getState().add({ sessionId: payload.sessionId, amount, createdAt: deps.now(), status: "submitted" });
        // A checkout that returns after the passes are spent is followed all the same.
        if (signedIn && !card.state.getState().asking) card.start();
        deps.confetti();
        void deps.credit.getState().refresh("balance", true);
      } else if (payload.status === "cancel") {
        deps.toasts.getState().push({ title: latestT.current("credit.toast.paymentCancelled"), status: "info" });
      }
    },
    { client: deps.client },
  );

  // The balance loop.
  useEffect(() => {
    if (!signedIn) return;
    const credit = deps.credit.getState();
    void credit.refresh("pending");
    void credit.refresh("balance", true);
    const timer = setInterval(() => void deps.credit.getState().refresh("balance", true), kBalanceLoopMs);
    return () => clearInterval(timer);
  }, [signedIn, deps.credit]);

  return <LowBalanceNotifier signedIn={signedIn} deps={deps} />;
}

function LowBalanceNotifier({ signedIn, deps }: { signedIn: boolean; deps: CreditWatchersDeps }) {
  const { t } = useI18n();
  const summary = useCreditSummary(deps.credit);
  const hasAgent = useProfile((s) => typeof s.profile?.agentName === "string" && s.profile.agentName !== "");
  const raised = useRef(false);
  const watching = signedIn && hasAgent && summary.hasLoaded;

  useEffect(() => {
    if (!signedIn || !hasAgent || summary.balance >= dollars(5)) {
      raised.current = false;
      return;
    }
    if (!watching || raised.current || !(summary.isZeroBalance || summary.isLowBalance)) return;
    raised.current = true;
    const onClick = () => deps.openRecharge();
    if (summary.isZeroBalance) {
      deps.toasts.getState().push({ title: t("credit.toast.zeroBalanceTitle"), status: "error", autoClose: false, onClick });
    } else {
      deps.toasts.getState().push({
        title: t("credit.toast.lowCreditTitle", { remaining: formatMoney(summary.balance, 2) }),
        status: "error",
        autoClose: kLowToastMs,
        onClick,
      });
    }
  }, [signedIn, hasAgent, watching, summary.balance, summary.isZeroBalance, summary.isLowBalance, deps, t]);
  return null;
}

