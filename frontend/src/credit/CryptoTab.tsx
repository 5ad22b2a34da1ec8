import { useEffect, useRef, useState } from "react";

import { ChainMark } from "../chains/ChainMark";
import { dateLocale, useI18n } from "../i18n";
import { Button, Spinner } from "../ui/primitives";
import { amountProblem, amountProblemKey, kDefaultAmount } from "./amount_entry";
import { AddressQr } from "./AddressQr";
import { AmountEntry } from "./AmountEntry";
import { useTrackingActive } from "./CreditWatchers";
import { explorerTxUrl, kDepositAddresses, kDepositNetworks, networkOf, shortHash, type DepositNetwork } from "./deposit_networks";
import { usePendingList, type PendingRecharge } from "./pending_lists";
import type { RechargeDeps } from "./recharge_deps";
import { useDismiss } from "./useDismiss";
import { PendingSection } from "./PendingSection";

export const kCopiedMs = 1500;
const kPickerGuardMs = 200;

export function creditedOnDate(processedAt: string, locale: "en" | "zh"): string {
  const at = new Date(processedAt);
  if (Number.isNaN(at.getTime())) return processedAt;
  return at.toLocaleDateString(dateLocale(locale), { year: "numeric", month: "short", day: "numeric" });
}

function PendingRow({ element, deps, tracking }: { element: PendingRecharge; deps: RechargeDeps; tracking: boolean }) {
  const { t, locale } = useI18n();
  const network = networkOf(element.chain);
  const label =
    element.status === "credited"
      ? t("credit.confirmed")
      : element.status === "duplicate"
        ? element.processedAt
          ? t("credit.alreadyCreditedOn", { date: creditedOnDate(element.processedAt, locale) })
          : t("credit.alreadyCredited")
        : t("credit.recharging");
  const hash = shortHash(element.txHash, 8, 6);
  return (
    <li className="credit-pending__row" data-status={element.status}>
      {element.status === "submitted" && tracking && <Spinner size={12} />}
      <span>{label}</span>
      <span> · </span>
      {network ? (
        <a
          href={explorerTxUrl(network, element.txHash)}
          onClick={(event) => {
            event.preventDefault();
            void deps.openUrl(explorerTxUrl(network, element.txHash)).catch(() => {});
          }}
        >
          {hash}
        </a>
      ) : (
        <span>{hash}</span>
      )}
      <span>
        {" "}+{element.amount} {element.tokenSymbol}
      </span>
      {element.status === "duplicate" && (
        <button
          type="button"
          className="btn btn--ghost btn--sm"
          aria-label={t("credit.dismiss")}
          title={t("credit.dismiss")}
          onClick={() => deps.recharges.getState().remove(element.txHash)}
        >
          ✕
        </button>
      )}
    </li>
  );
}

function NetworkPicker({ value, onChange }: { value: DepositNetwork; onChange(next: DepositNetwork): void }) {
  const [open, setOpen] = useState(false);
  const guardUntil = useRef(0);
  const box = useRef<HTMLDivElement | null>(null);
  useDismiss(box, open, () => setOpen(false));
  return (
    <div ref={box} className="credit-network">
      <button
        type="button"
        className="field credit-network__trigger"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => {
          if (Date.now() < guardUntil.current) return;
          setOpen(!open);
        }}
      >
        <ChainMark chainId={String(value.chainId)} name={value.name} className="credit-network__logo" />
        {value.name}
      </button>
      {open && (
        <ul className="credit-network__menu" role="listbox">
          {kDepositNetworks.map((network) => (
            <li
              key={network.id}
              role="option"
              aria-selected={network.id === value.id}
              onClick={() => {
                onChange(network);
                setOpen(false);
                guardUntil.current = Date.now() + kPickerGuardMs;
              }}
            >
              <ChainMark chainId={String(network.chainId)} name={network.name} className="credit-network__logo" />
              {network.name}
              {network.id === value.id && " ✓"}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function CryptoTab({ deps }: { deps: RechargeDeps }) {
  const { t } = useI18n();
  const [amount, setAmount] = useState<string>(kDefaultAmount);
  const [hash, setHash] = useState("");
  const [network, setNetwork] = useState<DepositNetwork>(kDepositNetworks[0] as DepositNetwork);
  const [copied, setCopied] = useState(false);
  const [qrOpen, setQrOpen] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const items = usePendingList(deps.recharges, (s) => s.items);
  const tracking = useTrackingActive("crypto");
  const pending = items.filter((e) => e.status !== "optimistic");
  const address = kDepositAddresses[network.type];
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  const copy = async () => {
    const result = await deps.clipboard.writeText(address);
    if (!result.ok) return;
    setCopied(true);
    clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), kCopiedMs);
  };

  const submit = () => {
    try {
      const trimmed = hash.trim();
      if (trimmed === "") {
        setError(t("credit.errors.txHashRequired"));
        return;
      }
      const problem = amountProblem(amount);
      if (problem !== null) {
        setError(t(amountProblemKey.range));
        return;
      }
      deps.recharges.getState().add({
        txHash: trimmed,
        amount,
        tokenSymbol: "USDC",
        chain: network.name,
        createdAt: deps.now(),
        status: "submitted",
      });
      setHash("");
      setError(null);
    } catch (failure) {
      setError(failure instanceof Error && failure.message !== "" ? failure.message : t("credit.errors.submitFailed"));
    }
  };

  return (
    <div className="credit-tab credit-tab--crypto">
      <PendingSection count={pending.length}>
        {pending.map((e) => (
          <PendingRow key={e.txHash} element={e} deps={deps} tracking={tracking} />
        ))}
      </PendingSection>
      <p className="credit-hint">{t("credit.cryptoHint")}</p>
      <label className="credit-label">{t("credit.network")}</label>
      <NetworkPicker value={network} onChange={setNetwork} />
      <label className="credit-label">{t("credit.receivingAddress")}</label>
      <div className="credit-address">
        <code>{address === "" ? "--" : address}</code>
        <Button size="sm" disabled={address === ""} onClick={() => void copy()}>
          {copied ? t("credit.copied") : t("credit.copy")}
        </Button>
        <Button size="sm" aria-label="Show QR code" disabled={address === ""} onClick={() => setQrOpen(!qrOpen)}>
          ▦
        </Button>
        {qrOpen && address !== "" && <AddressQr address={address} onClose={() => setQrOpen(false)} />}
      </div>
      <AmountEntry
        amount={amount}
        onAmount={setAmount}
        openUrl={(url) => void deps.openUrl(url).catch(() => {})}
        middle={
          <>
            <label className="credit-label">{t("credit.txHash")}</label>
            <input className="field" placeholder="0x…" value={hash} onChange={(event) => setHash(event.target.value)} />
          </>
        }
      />
      {error !== null && <p className="credit-error" role="alert">{error}</p>}
      <Button variant="primary" disabled={amountProblem(amount) !== null || hash.trim() === ""} onClick={submit}>
        {t("credit.submitRecharge")}
      </Button>
    </div>
  );
}
