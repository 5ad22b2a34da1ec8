import { useSession } from "../session/session";
import { GiftIcon } from "../ui/icons";
import { compactBalance, freeCreditsHint } from "./balance_text";
import { creditDialogs, type CreditDialogsStore } from "./credit_dialogs";
import { creditStore, migrationOf, useCredit, useCreditSummary, type CreditStore } from "./credit_store";

// The balance button in the window's header; it opens the account-balance popup.
export function CreditBadge({ store = creditStore, dialogs = creditDialogs }: { store?: CreditStore; dialogs?: CreditDialogsStore }) {
  const signedIn = useSession((s) => s.snapshot?.has_session === true);
  const summary = useCreditSummary(store);
  const migration = migrationOf({ migration: useCredit((s) => s.migration, store) });
  if (!signedIn) return null;
  const warn = summary.isZeroBalance || summary.isLowBalance;
  const hint = summary.hasLoaded ? freeCreditsHint(summary) : null;
  return (
    <button
      type="button"
      className={`credit-badge ${warn && summary.hasLoaded ? "credit-badge--warn" : "credit-badge--default"}`}
      aria-label="Open credit overview"
      data-onboarding="credit-badge"
      onClick={() => dialogs.getState().openOverview()}
    >
      {summary.hasError ? (
        <span className="credit-badge__amount">--</span>
      ) : !summary.hasLoaded ? (
        <span className="credit-badge__skeleton" aria-hidden="true" />
      ) : (
        <span className="credit-badge__amount">{compactBalance(summary.balance)}</span>
      )}
      {hint !== null && <span className="credit-badge__hint">{hint}</span>}
      {migration?.eligible && !migration.alreadyClaimed && (
        <span className="credit-badge__gift" aria-label="Migration reward available">
          <GiftIcon />
        </span>
      )}
    </button>
  );
}
