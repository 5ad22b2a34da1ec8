import { useState } from "react";

import { BackendError } from "../backend/client";
import { useI18n } from "../i18n";
import { Button, Spinner } from "../ui/primitives";
import { amountProblem, amountProblemKey, kDefaultAmount } from "./amount_entry";
import { AmountEntry } from "./AmountEntry";
import { useTrackingActive } from "./CreditWatchers";
import { shortHash } from "./deposit_networks";
import { PendingSection } from "./PendingSection";
import type { RechargeDeps } from "./recharge_deps";
import { usePendingList } from "./pending_lists";

// The checkout's return links, with the token of this checkout: only a return that
// carries it is taken as this window's checkout coming back.
export const successUrl = (checkout: string) =>
  `kestrelon://credit-return?status=success&session_id={CHECKOUT_SESSION_ID}&checkout=${checkout}`;
export const cancelUrl = (checkout: string) => `kestrelon://credit-return?status=cancel&checkout=${checkout}`;

export function CardTab({ deps, onDone }: { deps: RechargeDeps; onDone(): void }) {
  const { t } = useI18n();
  const [amount, setAmount] = useState<string>(kDefaultAmount);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const pending = usePendingList(deps.cards, (s) => s.items).filter((e) => e.status === "submitted" || e.status === "credited");
  const tracking = useTrackingActive("card");

  const pay = async () => {
    const problem = amountProblem(amount);
    if (problem !== null) {
      setError(t(amountProblemKey[problem]));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const checkout = deps.checkoutToken();
      const reply = (await deps.createCheckout({ amountUsd: Number(amount), successUrl: successUrl(checkout), cancelUrl: cancelUrl(checkout) })) as
        | Record<string, unknown>
        | null;
      const url = typeof reply?.url === "string" ? reply.url : "";
      if (url === "") throw new BackendError("credit_stripe_create_session", "no checkout page");
      deps.intent.save(amount, checkout);
      await deps.openUrl(url);
      onDone();
    } catch (failure) {
      setError(failure instanceof BackendError || !(failure instanceof Error) ? t("credit.errors.paymentFailed") : failure.message);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="credit-tab credit-tab--card">
      <PendingSection count={pending.length}>
        {pending.map((e) => (
          <li key={e.sessionId} className="credit-pending__row" data-status={e.status}>
            {e.status === "submitted" && tracking && <Spinner size={12} />}
            <span>{e.status === "credited" ? t("credit.cardConfirmed") : t("credit.cardProcessing")}</span>
            <span> · {shortHash(e.sessionId, 8, 6)}</span>
            {e.amount !== "" && <span> +${e.amount} USD</span>}
          </li>
        ))}
      </PendingSection>
      <p className="credit-hint">{t("credit.cardHint")}</p>
      <AmountEntry
        amount={amount}
        onAmount={(next) => {
          setAmount(next);
          setError(null);
        }}
        openUrl={(url) => void deps.openUrl(url).catch(() => {})}
      />
      {error !== null && amountProblem(amount) === null && <p className="credit-error" role="alert">{error}</p>}
      <Button variant="primary" className="credit-pay" disabled={busy || amountProblem(amount) !== null} onClick={() => void pay()}>
        {busy ? <Spinner size={14} /> : t("credit.payWithCard")}
      </Button>
    </div>
  );
}
