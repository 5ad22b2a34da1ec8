import { useState } from "react";

import { useI18n } from "../i18n";
import { Button } from "../ui/primitives";
import { readOnrampUrl } from "./records";
import type { WalletDeps } from "./wallet_deps";

export const kFundingAmounts = [10, 20, 50, 100] as const;
export const kDefaultFundingAmount = 20;

// Funds the wallet through an on-ramp session opened in the system browser.
export function FundingPanel({ address, network, deps }: { address: string; network: "base" | "solana"; deps: WalletDeps }) {
  const { t } = useI18n();
  const [expanded, setExpanded] = useState(false);
  const [amount, setAmount] = useState<number>(kDefaultFundingAmount);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  if (!expanded) {
    return (
      <Button
        variant="secondary"
        className="funding__open"
        onClick={() => {
          setExpanded(true);
          setError(null);
        }}
      >
        {t("wallet.fundWithCoinbase")}
      </Button>
    );
  }

  const start = async () => {
    setBusy(true);
    setError(null);
    try {
      const url = readOnrampUrl(await deps.onramp(amount, address, network));
      if (!url) {
        setError(t("wallet.onrampNoUrl"));
        return;
      }
      await deps.openUrl(url);
      setExpanded(false);
    } catch {
      setError(t("wallet.onrampFailed"));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="card funding">
      <div className="funding__amounts" role="group" aria-label={t("wallet.fundWithCoinbase")}>
        {kFundingAmounts.map((value) => (
          <button
            key={value}
            type="button"
            className="funding__amount"
            aria-pressed={value === amount}
            data-active={value === amount ? "" : undefined}
            onClick={() => setAmount(value)}
          >
            ${value}
          </button>
        ))}
      </div>
      {error && (
        <p className="wallet-error" role="alert">
          {error}
        </p>
      )}
      <Button variant="primary" className="funding__continue" disabled={busy} onClick={() => void start()}>
        {busy ? "…" : t("wallet.continue")}
      </Button>
    </div>
  );
}
