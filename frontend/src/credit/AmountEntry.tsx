import { useState } from "react";

import { useI18n } from "../i18n";
import { amountProblem, amountProblemKey, amountValue, acceptAmountEdit, creditsReceived, kAmountPresets, kReferralBonusPercent } from "./amount_entry";
import { kWooStakingPage, kWooTiers, useBonusRecords, wooTierOf } from "./bonus_records";
import { formatMoney, percentOf } from "./money";

export interface AmountEntryProps {
  amount: string;
  onAmount(next: string): void;
  openUrl(url: string): void;
  // Rendered between the amount and the bonus cards (the Crypto tab's hash field).
  middle?: React.ReactNode;
}

// Presets, the amount field, the bonus cards and what the user will receive.
export function AmountEntry({ amount, onAmount, openUrl, middle }: AmountEntryProps) {
  const { t } = useI18n();
  const problem = amountProblem(amount);
  const referral = useBonusRecords((s) => s.referral);
  const referralLoading = useBonusRecords((s) => s.referralLoading);
  const woo = useBonusRecords((s) => s.woo);
  const wooLoading = useBonusRecords((s) => s.wooLoading);
  const [tiersOpen, setTiersOpen] = useState(false);
  const hasInviter = !referralLoading && referral?.hasBoundInviter === true;
  const wooPercent = woo?.record.bonusPercent ?? 0;
  const bonus = wooPercent + (hasInviter ? kReferralBonusPercent : 0);
  const value = amountValue(amount);
  const received = creditsReceived(amount, bonus);
  const myTier = woo ? wooTierOf(woo.record.maxStakedWoo) : null;

  return (
    <div className="credit-amount">
      <div className="credit-amount__presets">
        {kAmountPresets.map((preset) => (
          <button
            key={preset}
            type="button"
            className="credit-amount__preset"
            data-active={preset === amount ? "" : undefined}
            onClick={() => onAmount(preset)}
          >
            ${preset}
          </button>
        ))}
      </div>
      <input
        className="field credit-amount__field"
        inputMode="decimal"
        aria-label={t("credit.amount")}
        value={amount}
        onChange={(event) => onAmount(acceptAmountEdit(amount, event.target.value))}
      />
      {middle}
      {hasInviter && (
        <div className="credit-bonus credit-bonus--referral">
          <span>{t("credit.referralBonusLabel", { percent: kReferralBonusPercent })}</span>
          {value > 0n && <span>+{formatMoney(percentOf(value, kReferralBonusPercent), 2)}</span>}
        </div>
      )}
      {!wooLoading && (
        <div className="credit-bonus credit-bonus--woo">
          <span>{wooPercent > 0 ? t("credit.wooStakersGetBonus", { percent: wooPercent }) : t("credit.wooStakersGetUpTo")}</span>
          {value > 0n && wooPercent > 0 && <span>+{formatMoney(percentOf(value, wooPercent), 2)}</span>}
          <button type="button" className="credit-bonus__toggle" aria-expanded={tiersOpen} onClick={() => setTiersOpen(!tiersOpen)}>
            ⌄
          </button>
          {tiersOpen && (
            <ul className="credit-bonus__tiers">
              {kWooTiers.map((tier) => (
                <li key={tier.tier} data-current={tier.tier === myTier ? "" : undefined}>
                  <span>{tier.label}</span> <span>+{tier.bonus}%</span>
                </li>
              ))}
              {kWooStakingPage !== "" && (
                <li>
                  <a
                    href={kWooStakingPage}
                    onClick={(event) => {
                      event.preventDefault();
                      openUrl(kWooStakingPage);
                    }}
                  >
                    {t("credit.stakeWoo")}
                  </a>
                </li>
              )}
            </ul>
          )}
        </div>
      )}
      {received > 0n && (
        <div className="credit-amount__total">
          <span>{t("credit.youWillReceive")}</span>
          <strong>{t("credit.creditsAmount", { amount: formatMoney(received, 2) })}</strong>
        </div>
      )}
      {problem !== null && <p className="credit-error" role="alert">{t(amountProblemKey[problem])}</p>}
    </div>
  );
}
