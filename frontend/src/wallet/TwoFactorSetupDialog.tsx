import { useEffect, useRef, useState } from "react";

import { useI18n } from "../i18n";
import { copySecret, type ClipboardService } from "../ui/clipboard";
import { CheckIcon, CopyIcon, WarningIcon } from "../ui/icons";
import { pageClipboard } from "../ui/page_clipboard";
import { Button, Spinner } from "../ui/primitives";
import { CodeEntry } from "./CodeEntry";
import { emphasiseNames, kAuthenticatorApps } from "./emphasised_names";
import { ErrorRetry } from "./ErrorRetry";
import { QrCode } from "../ui/QrCode";
import { readBackupCodes, readEnabled, readTotpSetup } from "./records";
import { liveWalletDeps, type WalletDeps } from "./wallet_deps";
import { WalletModal } from "./WalletModal";
import "./wallet.css";

export const kCodesCopiedForMs = 1500;

export type TwoFactorMode = "setup" | "disable";
type Step = "loading" | "qr" | "verify" | "disable" | "backup-codes";

export interface TwoFactorSetupDialogProps {
  open: boolean;
  onClose: () => void;
  onCompleted?: () => void;
  mode: TwoFactorMode;
  deps?: Pick<WalletDeps, "twoFactorStatus" | "setupTotp" | "verifyTotpSetup" | "disableTwoFactor">;
  clipboard?: ClipboardService;
}

// Turns two-factor authentication on (the key as a QR code and as text, a first code,
// the backup codes) or off (a current code). The key, its URI and the backup codes live
// in this dialog's state only while it is open: nothing of them is stored or logged.
export function TwoFactorSetupDialog({ open, onClose, onCompleted, mode, deps = liveWalletDeps, clipboard = pageClipboard }: TwoFactorSetupDialogProps) {
  const { t } = useI18n();
  const [step, setStep] = useState<Step>("loading");
  const [secret, setSecret] = useState("");
  const [uri, setUri] = useState("");
  const [backupCodes, setBackupCodes] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [startFailed, setStartFailed] = useState(false);
  const [copied, setCopied] = useState(false);
  // Each opening gets its own number; an answer for an earlier one is dropped.
  const opening = useRef(0);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const start = async (id: number) => {
    setStep("loading");
    setError(null);
    setStartFailed(false);
    try {
      if (readEnabled(await deps.twoFactorStatus())) {
        if (opening.current !== id) return;
        setError(t("wallet.2faAlreadyEnabled"));
        setStep("verify");
        return;
      }
      const setup = readTotpSetup(await deps.setupTotp());
      if (opening.current !== id) return;
      setSecret(setup.secret);
      setUri(setup.uri);
      setStep("qr");
    } catch {
      if (opening.current !== id) return;
      setError(t("wallet.2faSetupFailed"));
      setStartFailed(true);
      setStep("qr");
    }
  };

  useEffect(() => {
    opening.current += 1;
    const id = opening.current;
    setSecret("");
    setUri("");
    setBackupCodes([]);
    setError(null);
    setStartFailed(false);
    setCopied(false);
    if (!open) return;
    if (mode === "setup") void start(id);
    else setStep("disable");
    // A new opening is what restarts it, not a new render's `start`.
  }, [open, mode]);

  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  if (!open) return null;

  // A refused code rejects, for the entry to show; an answer for an earlier opening is dropped.
  const submit = async (code: string) => {
    const id = opening.current;
    if (mode === "setup") {
      const codes = readBackupCodes(await deps.verifyTotpSetup(code));
      if (opening.current !== id) return;
      setBackupCodes(codes);
      setError(null);
      setStep("backup-codes");
    } else {
      await deps.disableTwoFactor(code);
      if (opening.current !== id) return;
      onClose();
      onCompleted?.();
    }
  };

  const copyCodes = async () => {
    const result = await copySecret(clipboard, backupCodes.join("\n"));
    setCopied(result.ok);
    clearTimeout(copiedTimer.current);
    if (result.ok) copiedTimer.current = setTimeout(() => setCopied(false), kCodesCopiedForMs);
  };

  const codeStep = (
    <>
      <CodeEntry
        prompt={t(step === "disable" ? "wallet.enterCodeToDisable" : "wallet.enterCodeToActivate")}
        submit={submit}
        initialError={error}
      />
      {step === "disable" && (
        <div className="twofa__warning">
          <strong>
            <WarningIcon /> {t("wallet.pleaseNote")}
          </strong>
          <p>{t("wallet.afterDisabling")}</p>
          <ul>
            <li>{t("wallet.disableRisk1")}</li>
            <li>{t("wallet.disableRisk2")}</li>
            <li>{t("wallet.disableRisk3")}</li>
          </ul>
        </div>
      )}
    </>
  );

  return (
    <WalletModal
      id="twofa-title"
      title={t(mode === "setup" ? "wallet.setup2fa" : "wallet.disable2fa")}
      className="twofa"
      onClose={onClose}
      data={{ "data-step": step }}
    >
      {step === "loading" && (
        <div className="wallet-center">
          <Spinner size={24} />
        </div>
      )}
      {step === "qr" && (
        <div className="twofa__qr-step">
          <div className="twofa__info">
            <strong>{t("wallet.whatIsAuthApp")}</strong>
            <p>{t("wallet.authAppDesc")}</p>
          </div>
          <ol className="twofa__steps">
            <li>{emphasiseNames(t("wallet.stepDownload"), kAuthenticatorApps)}</li>
            <li>{t("wallet.stepScan")}</li>
            <li>{t("wallet.stepNext")}</li>
          </ol>
          {uri && (
            <div className="twofa__qr">
              <QrCode text={uri} size={160} level="M" label={t("wallet.scanQrDesc")} />
            </div>
          )}
          {secret && (
            <div className="twofa__manual">
              <span>{t("wallet.manualEntry")}</span>
              <code className="twofa__secret">{secret}</code>
            </div>
          )}
          {error && startFailed && <ErrorRetry message={error} onRetry={() => void start(opening.current)} />}
          <Button
            variant="primary"
            className="twofa__next"
            onClick={() => {
              setError(null);
              setStep("verify");
            }}
          >
            {t("wallet.next")}
          </Button>
        </div>
      )}
      {(step === "verify" || step === "disable") && codeStep}
      {step === "backup-codes" && (
        <div className="twofa__backup-codes">
          <p>{t("wallet.saveBackupCodes")}</p>
          <ul className="twofa__codes">
            {backupCodes.map((code) => (
              <li key={code}>
                <code>{code}</code>
              </li>
            ))}
          </ul>
          <p className="wallet-hint">{t("wallet.clipboardClears")}</p>
          <div className="twofa__actions">
            <Button variant="secondary" onClick={() => void copyCodes()}>
              {copied ? <CheckIcon /> : <CopyIcon />} {copied ? t("ctxMenu.copied") : t("wallet.copyCodes")}
            </Button>
            <Button
              variant="primary"
              onClick={() => {
                onClose();
                onCompleted?.();
              }}
            >
              {t("wallet.done")}
            </Button>
          </div>
        </div>
      )}
    </WalletModal>
  );
}
