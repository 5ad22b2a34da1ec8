import { useEffect, useRef, useState } from "react";

import { useI18n } from "../i18n";
import { copySecret, type ClipboardService } from "../ui/clipboard";
import { CheckIcon, CopyIcon, WarningIcon } from "../ui/icons";
import { pageClipboard } from "../ui/page_clipboard";
import { Button, Spinner } from "../ui/primitives";
import { ErrorRetry } from "./ErrorRetry";
import { readEnabled, readPrivateKey } from "./records";
import { SecurityVerificationDialog } from "./SecurityVerificationDialog";
import { TwoFactorSetupDialog } from "./TwoFactorSetupDialog";
import { liveWalletDeps, type WalletDeps } from "./wallet_deps";
import { WalletModal } from "./WalletModal";

export const kWarningSeconds = 3;
export const kKeyCopiedForMs = 1500;

// The warnings, in this order.
export const kKeyWarnings: readonly { titleKey: string; textKey: string }[] = [
  { titleKey: "wallet.warnSafeTitle", textKey: "wallet.warnSafeText" },
  { titleKey: "wallet.warnCopyTitle", textKey: "wallet.warnCopyText" },
  { titleKey: "wallet.warnHolderTitle", textKey: "wallet.warnHolderText" },
];

type State = "warnings" | "2fa-check" | "2fa" | "enforce" | "check-failed" | "loading" | "export-failed" | "result";

export interface PrivateKeyBackupDialogProps {
  open: boolean;
  onClose: () => void;
  chainType: string;
  deps?: WalletDeps;
  clipboard?: ClipboardService;
}

// Backs up a wallet's private key: three warnings, a fresh two-factor verification,
// then the key. The key lives in this dialog's state only, is dropped when the dialog
// closes, and is never stored or logged; a copy leaves the clipboard after a minute.
export function PrivateKeyBackupDialog({ open, onClose, chainType, deps = liveWalletDeps, clipboard = pageClipboard }: PrivateKeyBackupDialogProps) {
  const { t } = useI18n();
  const [state, setState] = useState<State>("warnings");
  const [screen, setScreen] = useState(0);
  const [remaining, setRemaining] = useState(kWarningSeconds);
  // Bumped to restart the countdown on a screen shown again.
  const [countdownRun, setCountdownRun] = useState(0);
  const [key, setKey] = useState("");
  const [revealed, setRevealed] = useState(false);
  const [copied, setCopied] = useState(false);
  const [setupOpen, setSetupOpen] = useState(false);
  const opening = useRef(0);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    opening.current += 1;
    setState("warnings");
    setScreen(0);
    setKey("");
    setRevealed(false);
    setCopied(false);
    setSetupOpen(false);
    setCountdownRun((n) => n + 1);
  }, [open]);

  useEffect(() => {
    if (!open || state !== "warnings") return;
    setRemaining(kWarningSeconds);
    const timer = setInterval(() => {
      setRemaining((left) => {
        if (left <= 1) clearInterval(timer);
        return Math.max(0, left - 1);
      });
    }, 1000);
    return () => clearInterval(timer);
  }, [open, state, screen, countdownRun]);

  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  if (!open) return null;

  const close = () => {
    opening.current += 1;
    setKey("");
    onClose();
  };

  const checkTwoFactor = async () => {
    const id = opening.current;
    setState("2fa-check");
    try {
      const on = readEnabled(await deps.twoFactorStatus());
      if (opening.current === id) setState(on ? "2fa" : "enforce");
    } catch {
      if (opening.current === id) setState("check-failed");
    }
  };

  const exportWith = async (token: string) => {
    const id = opening.current;
    setState("loading");
    try {
      const privateKey = readPrivateKey(await deps.exportKey(chainType, token));
      if (opening.current !== id) return;
      if (!privateKey) throw new Error("no key in the reply");
      setKey(privateKey);
      setState("result");
    } catch {
      if (opening.current === id) setState("export-failed");
    }
  };

  const copyKey = async () => {
    const result = await copySecret(clipboard, key);
    setCopied(result.ok);
    clearTimeout(copiedTimer.current);
    if (result.ok) copiedTimer.current = setTimeout(() => setCopied(false), kKeyCopiedForMs);
  };

  const warning = kKeyWarnings[screen] ?? kKeyWarnings[0]!;
  const last = screen === kKeyWarnings.length - 1;

  return (
    <>
      <WalletModal id="key-backup-title" title={t("wallet.exportPrivateKey")} className="key-backup" onClose={close} data={{ "data-state": state }}>
        {(state === "warnings" || state === "2fa") && (
          <div className="key-backup__warning">
            <WarningIcon />
            <strong>{t(warning.titleKey)}</strong>
            <p>{t(warning.textKey)}</p>
            <div className="key-backup__dots">
              {kKeyWarnings.map((_, index) => (
                <span key={index} className="key-backup__dot" data-active={index <= screen ? "" : undefined} />
              ))}
            </div>
            <Button
              variant="primary"
              className="key-backup__next"
              disabled={remaining > 0 || state !== "warnings"}
              onClick={() => {
                if (last) void checkTwoFactor();
                else setScreen(screen + 1);
              }}
            >
              {remaining > 0 ? `${remaining}s` : t(last ? "wallet.continue" : "wallet.next")}
            </Button>
          </div>
        )}
        {(state === "2fa-check" || state === "loading") && (
          <div className="wallet-center">
            <Spinner size={24} />
            <p>{t(state === "loading" ? "wallet.exporting" : "wallet.checking2fa")}</p>
          </div>
        )}
        {state === "enforce" && (
          <div className="key-backup__enforce">
            <strong>{t("wallet.securityRequired")}</strong>
            <p>{t("wallet.enforce2faDesc")}</p>
            <div className="twofa__actions">
              <Button variant="secondary" onClick={close}>
                {t("wallet.cancel")}
              </Button>
              <Button variant="primary" onClick={() => setSetupOpen(true)}>
                {t("wallet.setup2faNow")}
              </Button>
            </div>
          </div>
        )}
        {(state === "check-failed" || state === "export-failed") && (
          <div className="key-backup__failed">
            <ErrorRetry
              message={t(state === "check-failed" ? "wallet.2faCheckFailed" : "wallet.exportFailed")}
              onRetry={() => void checkTwoFactor()}
            />
            <Button variant="secondary" onClick={close}>
              {t("wallet.done")}
            </Button>
          </div>
        )}
        {state === "result" && (
          <div className="key-backup__result">
            <strong>{t("wallet.yourPrivateKey")}</strong>
            <div className="key-backup__key-row">
              <code className="key-backup__key" data-revealed={revealed ? "" : undefined}>
                {key}
              </code>
              <Button
                variant="ghost"
                size="icon"
                className="key-backup__reveal"
                aria-pressed={revealed}
                aria-label={t(revealed ? "wallet.hideKey" : "wallet.showKey")}
                title={t(revealed ? "wallet.hideKey" : "wallet.showKey")}
                onClick={() => setRevealed(!revealed)}
              >
                <EyeIcon crossed={revealed} />
              </Button>
              <Button
                variant="ghost"
                size="icon"
                className="key-backup__copy"
                aria-label={t("ctxMenu.copy")}
                title={t("ctxMenu.copy")}
                onClick={() => void copyKey()}
              >
                {copied ? <CheckIcon /> : <CopyIcon />}
              </Button>
            </div>
            <p className="wallet-hint">{t("wallet.clipboardClears")}</p>
            <Button variant="primary" onClick={close}>
              {t("wallet.done")}
            </Button>
          </div>
        )}
      </WalletModal>
      <SecurityVerificationDialog
        open={state === "2fa"}
        deps={deps}
        onClose={() => {
          // Closed without a token: back to the last warning, counting down again. On a
          // verification the export below follows at once and takes over.
          setState("warnings");
          setScreen(kKeyWarnings.length - 1);
          setCountdownRun((n) => n + 1);
        }}
        onVerified={(token) => void exportWith(token)}
      />
      <TwoFactorSetupDialog
        open={setupOpen}
        mode="setup"
        deps={deps}
        onClose={() => setSetupOpen(false)}
        onCompleted={close}
      />
    </>
  );
}

function EyeIcon({ crossed }: { crossed: boolean }) {
  return (
    <svg width={16} height={16} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true" focusable="false">
      <path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z" />
      <circle cx="12" cy="12" r="3" />
      {crossed && <path d="M3 3l18 18" />}
    </svg>
  );
}
