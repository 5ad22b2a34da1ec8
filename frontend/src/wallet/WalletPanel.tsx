import { useEffect, useRef, useState } from "react";

import { useI18n } from "../i18n";
import type { ClipboardService } from "../ui/clipboard";
import { CheckIcon, CopyIcon, LockIcon } from "../ui/icons";
import { Badge, Button, Spinner } from "../ui/primitives";
import { AddressQrDialog, kAddressCopiedForMs } from "./AddressQrDialog";
import { ChainMark } from "../chains/ChainMark";
import { kEvmChains } from "./chains";
import { ErrorRetry } from "./ErrorRetry";
import { shortAddress } from "./format";
import { FundingPanel } from "./FundingPanel";
import { EvmPortfolioView, SvmPortfolioView } from "./Portfolio";
import { PrivateKeyBackupDialog } from "./PrivateKeyBackupDialog";
import type { WalletRecord } from "./records";
import { SecurityVerificationDialog } from "./SecurityVerificationDialog";
import { useApprovalPolicy } from "./useApprovalPolicy";
import type { WalletDeps } from "./wallet_deps";

const kPolicyFailureText = {
  load: "wallet.policyLoadFailed",
  change: "wallet.policyChangeFailed",
  refused: "wallet.policyTokenRefused",
} as const;

export interface WalletPanelProps {
  wallet: WalletRecord;
  deps: WalletDeps;
  clipboard: ClipboardService;
  now?: (() => number) | undefined;
}

// One wallet: its approval policy, network, address, funding and holdings. The panel
// stays while the tabs change, and with it the policy switch's action token.
export function WalletPanel({ wallet, deps, clipboard, now }: WalletPanelProps) {
  const { t } = useI18n();
  const evm = wallet.chainType === "ethereum";
  const policy = useApprovalPolicy(wallet.chainType, deps, now);
  const [chainsOpen, setChainsOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const [qrOpen, setQrOpen] = useState(false);
  const [backupOpen, setBackupOpen] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = async () => {
    const result = await clipboard.writeText(wallet.walletAddress);
    setCopied(result.ok);
    clearTimeout(timer.current);
    if (result.ok) timer.current = setTimeout(() => setCopied(false), kAddressCopiedForMs);
  };

  const busy = policy.loading || policy.saving;
  return (
    <div className="wallet-panel" data-chain={wallet.chainType}>
      <h3 className="wallet-panel__label">{t("wallet.transactionPolicy")}</h3>
      <div className="card wallet-panel__policy">
        <div>
          <strong>{t("wallet.requireApproval")}</strong>
          <p>{t("wallet.requireApprovalDesc")}</p>
        </div>
        <button
          type="button"
          role="switch"
          className="wallet-switch"
          aria-checked={policy.enabled}
          aria-label={t("wallet.requireApproval")}
          aria-busy={busy || undefined}
          data-on={policy.enabled ? "" : undefined}
          disabled={busy}
          onClick={policy.toggle}
        >
          {busy ? <Spinner size={12} /> : <span className="wallet-switch__knob" />}
        </button>
      </div>
      {policy.failure && (
        <ErrorRetry
          message={t(kPolicyFailureText[policy.failure])}
          onRetry={policy.failure === "load" ? policy.reload : policy.toggle}
          busy={busy}
        />
      )}

      <h3 className="wallet-panel__label">{t("wallet.network")}</h3>
      <div className="card wallet-panel__network">
        <span>{evm ? "EVM" : "Solana"}</span>
        {evm && (
          <button type="button" className="wallet-panel__chains" aria-expanded={chainsOpen} onClick={() => setChainsOpen(!chainsOpen)}>
            {kEvmChains.length} {t("wallet.chains")} {chainsOpen ? "▴" : "▾"}
          </button>
        )}
        {wallet.status && <Badge>{wallet.status}</Badge>}
        {evm && chainsOpen && (
          <ul className="wallet-panel__chips">
            {kEvmChains.map((chain) => (
              <li key={chain.id} className="wallet-chip">
                <ChainMark chainId={chain.id} name={chain.name} className="wallet-chip__mark" />
                {chain.name}
              </li>
            ))}
          </ul>
        )}
      </div>

      <h3 className="wallet-panel__label">{t("wallet.address")}</h3>
      <div className="card wallet-panel__address">
        <code title={wallet.walletAddress}>{shortAddress(wallet.walletAddress)}</code>
        <Button variant="ghost" size="icon" className="wallet-panel__copy" title={t("ctxMenu.copy")} aria-label={t("ctxMenu.copy")} onClick={() => void copy()}>
          {copied ? <CheckIcon /> : <CopyIcon />}
        </Button>
        <Button variant="ghost" size="icon" className="wallet-panel__qr" title="QR" aria-label="QR" onClick={() => setQrOpen(true)}>
          <QrGlyph />
        </Button>
        <Button
          variant="ghost"
          size="icon"
          className="wallet-panel__backup"
          title={t("wallet.exportPrivateKey")}
          aria-label={t("wallet.exportPrivateKey")}
          onClick={() => setBackupOpen(true)}
        >
          <LockIcon />
        </Button>
      </div>

      <FundingPanel address={wallet.walletAddress} network={evm ? "base" : "solana"} deps={deps} />

      <h3 className="wallet-panel__label">{t("wallet.totalAssets")}</h3>
      {evm ? <EvmPortfolioView key="evm" deps={deps} /> : <SvmPortfolioView key="svm" deps={deps} />}

      <SecurityVerificationDialog
        open={policy.verifying}
        deps={deps}
        onClose={policy.cancelVerify}
        onVerified={policy.onVerified}
        description={policy.failure === "refused" ? t(kPolicyFailureText.refused) : undefined}
      />
      <AddressQrDialog open={qrOpen} onClose={() => setQrOpen(false)} address={wallet.walletAddress} evm={evm} clipboard={clipboard} />
      <PrivateKeyBackupDialog open={backupOpen} onClose={() => setBackupOpen(false)} chainType={wallet.chainType} deps={deps} clipboard={clipboard} />
    </div>
  );
}

function QrGlyph() {
  return (
    <svg width={16} height={16} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true" focusable="false">
      <rect x="3" y="3" width="7" height="7" />
      <rect x="14" y="3" width="7" height="7" />
      <rect x="3" y="14" width="7" height="7" />
      <path d="M14 14h3v3h-3zM18 18h3v3h-3z" />
    </svg>
  );
}
