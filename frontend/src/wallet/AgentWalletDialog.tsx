import { useCallback, useEffect, useState } from "react";

import { useI18n } from "../i18n";
import type { ClipboardService } from "../ui/clipboard";
import { pageClipboard } from "../ui/page_clipboard";
import { ErrorRetry } from "./ErrorRetry";
import { readWallets, type WalletRecord } from "./records";
import { WalletPanel } from "./WalletPanel";
import { liveWalletDeps, type WalletDeps } from "./wallet_deps";
import { WalletModal } from "./WalletModal";
import { useWalletDialog, walletDialogStore, type WalletDialogStore } from "./wallet_dialog_store";
import "./wallet.css";

// A new agent's second wallet can take a moment to appear: the list is asked again
// this often, this many more times, while it holds fewer than two.
export const kWalletRetryMs = 3000;
export const kWalletRetries = 5;

type Tab = "evm" | "svm";

export interface AgentWalletDialogProps {
  store?: WalletDialogStore;
  deps?: WalletDeps;
  clipboard?: ClipboardService;
  now?: () => number;
}

// The list of the agent's wallets while the dialog is open. The tab and the last list
// outlive a close; each opening loads again.
function useWalletList(isOpen: boolean, deps: WalletDeps) {
  const [wallets, setWallets] = useState<WalletRecord[]>([]);
  const [loading, setLoading] = useState(false);
  const [failed, setFailed] = useState(false);
  const [run, setRun] = useState(0);

  useEffect(() => {
    if (!isOpen) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const load = (retries: number) => {
      setLoading(true);
      setFailed(false);
      deps.getAddresses().then(
        (reply) => {
          if (!live) return;
          const list = readWallets(reply);
          setWallets(list);
          if (list.length < 2 && retries < kWalletRetries) timer = setTimeout(() => load(retries + 1), kWalletRetryMs);
          else setLoading(false);
        },
        () => {
          if (!live) return;
          setFailed(true);
          setLoading(false);
        },
      );
    };
    load(0);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [isOpen, deps, run]);

  const retry = useCallback(() => setRun((n) => n + 1), []);
  return { wallets, loading, failed, retry };
}

export function AgentWalletDialog({ store = walletDialogStore, deps = liveWalletDeps, clipboard = pageClipboard, now }: AgentWalletDialogProps) {
  const { t } = useI18n();
  const isOpen = useWalletDialog((s) => s.isOpen, store);
  const close = useWalletDialog((s) => s.close, store);
  const [tab, setTab] = useState<Tab>("evm");
  const { wallets, loading, failed, retry } = useWalletList(isOpen, deps);
  const error = failed ? t("wallet.loadFailed") : null;

  useEffect(() => {
    if (!isOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") close();
    };
    const overflow = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      document.body.style.overflow = overflow;
    };
  }, [isOpen, close]);

  if (!isOpen) return null;

  const chainType = tab === "evm" ? "ethereum" : "solana";
  const wallet = wallets.find((w) => w.chainType === chainType);

  let content;
  if (loading && wallets.length === 0) {
    content = (
      <div className="wallet-dialog__skeleton" aria-busy="true">
        {[0, 1, 2].map((i) => (
          <div key={i}>
            <div className="skeleton__line wallet-dialog__skeleton-label" />
            <div className="skeleton__line wallet-dialog__skeleton-card" />
          </div>
        ))}
      </div>
    );
  } else if (error && wallets.length === 0) {
    content = <ErrorRetry message={error} onRetry={retry} />;
  } else if (loading) {
    content = null;
  } else if (wallet) {
    content = <WalletPanel wallet={wallet} deps={deps} clipboard={clipboard} now={now} />;
  } else {
    content = <p className="wallet-dialog__none">{t("wallet.noWallet")}</p>;
  }

  return (
    <WalletModal id="wallet-title" title={t("wallet.title")} className="wallet-dialog" layer="base" onClose={close} data={{ "data-tab": tab }}>
      <div className="wallet-dialog__tabs" role="tablist">
        <button type="button" role="tab" className="wallet-dialog__tab" data-tab="evm" aria-selected={tab === "evm"} onClick={() => setTab("evm")}>
          <HexagonMark /> EVM
        </button>
        <button type="button" role="tab" className="wallet-dialog__tab" data-tab="svm" aria-selected={tab === "svm"} onClick={() => setTab("svm")}>
          <SolanaMark active={tab === "svm"} /> SVM
        </button>
      </div>
      {error && wallets.length > 0 && <ErrorRetry message={error} onRetry={retry} />}
      <div className="wallet-dialog__content">{content}</div>
      {wallets.length > 0 && <p className="wallet-dialog__footer">{t("wallet.footer")}</p>}
    </WalletModal>
  );
}

function HexagonMark() {
  return (
    <svg width={14} height={14} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true" focusable="false">
      <path d="M12 2l9 5v10l-9 5-9-5V7z" />
    </svg>
  );
}

function SolanaMark({ active }: { active: boolean }) {
  return (
    <svg width={14} height={14} viewBox="0 0 24 24" fill={active ? "#9945FF" : "currentColor"} aria-hidden="true" focusable="false">
      <path d="M6 5h15l-3 3H3zM3 10.5h15l3 3H6zM6 16h15l-3 3H3z" />
    </svg>
  );
}
