import { useEffect, useRef, useState } from "react";

import { useI18n } from "../i18n";
import { CloseIcon, LockIcon } from "../ui/icons";
import { Button } from "../ui/primitives";
import { BackupCodeEntry } from "./BackupCodeEntry";
import { CodeInput } from "./CodeInput";
import { backupCodeReady } from "./format";
import { readActionToken } from "./records";
import { TwoFactorSetupDialog } from "./TwoFactorSetupDialog";
import { liveWalletDeps, type WalletDeps } from "./wallet_deps";

export interface SecurityVerificationDialogProps {
  open: boolean;
  onClose: () => void;
  // Gets the short-lived action token; the dialog has closed by then.
  onVerified: (actionToken: string) => void;
  title?: string;
  description?: string;
  twoFactorEnabled?: boolean;
  deps?: WalletDeps;
}

// Asks for a current authenticator or backup code and trades it for an action token.
// The token goes to the caller only; a wrong code keeps the dialog open.
export function SecurityVerificationDialog({
  open,
  onClose,
  onVerified,
  title,
  description,
  twoFactorEnabled = true,
  deps = liveWalletDeps,
}: SecurityVerificationDialogProps) {
  const { t } = useI18n();
  const [backupMode, setBackupMode] = useState(false);
  const [backupInput, setBackupInput] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [verifying, setVerifying] = useState(false);
  const [resetKey, setResetKey] = useState(0);
  const [setupOpen, setSetupOpen] = useState(false);
  const opening = useRef(0);

  useEffect(() => {
    opening.current += 1;
    setBackupMode(false);
    setBackupInput("");
    setError(null);
    setVerifying(false);
    setSetupOpen(false);
    setResetKey((k) => k + 1);
  }, [open]);

  if (!open) return null;

  const verify = async (code: string, fromBackup: boolean) => {
    const id = opening.current;
    setVerifying(true);
    setError(null);
    try {
      const token = readActionToken(await deps.verifyAction(code));
      if (opening.current !== id) return;
      if (!token) throw new Error("no action token");
      onClose();
      onVerified(token);
    } catch {
      if (opening.current !== id) return;
      setError(t("wallet.2faError"));
      if (fromBackup) setBackupInput("");
      else setResetKey((k) => k + 1);
    } finally {
      if (opening.current === id) setVerifying(false);
    }
  };

  const submitBackup = () => {
    const code = backupInput.trim();
    if (verifying || !backupCodeReady(code)) return;
    void verify(code.toUpperCase(), true);
  };

  const body = !twoFactorEnabled ? (
    <div className="verify__not-enabled">
      <p>{t("wallet.2faNotEnabled")}</p>
      <Button variant="primary" onClick={() => setSetupOpen(true)}>
        {t("wallet.setup2fa")}
      </Button>
    </div>
  ) : (
    <div className="twofa__code">
      <span className="twofa__shield">
        <LockIcon />
      </span>
      <p>{description ?? t("wallet.2faEnterCode")}</p>
      {backupMode ? (
        <BackupCodeEntry value={backupInput} onChange={setBackupInput} onSubmit={submitBackup} busy={verifying} />
      ) : (
        <CodeInput
          label={t("wallet.verificationCode")}
          onComplete={(code) => void verify(code, false)}
          disabled={verifying}
          hasError={error !== null}
          resetKey={resetKey}
        />
      )}
      {error && (
        <p className="twofa__error" role="alert">
          {error}
        </p>
      )}
      {verifying && !backupMode && <p className="twofa__busy">{t("wallet.verifying")}</p>}
      <button
        type="button"
        className="link-button"
        onClick={() => {
          setBackupMode(!backupMode);
          setBackupInput("");
          setError(null);
          if (backupMode) setResetKey((k) => k + 1);
        }}
      >
        {t(backupMode ? "wallet.useAuthenticator" : "wallet.useBackupCode")}
      </button>
    </div>
  );

  return (
    <>
      <div
        className="modal-backdrop wallet-layer"
        onClick={(event) => {
          if (event.target === event.currentTarget) onClose();
        }}
      >
        <div className="modal verify" role="dialog" aria-modal="true" aria-labelledby="verify-title">
          <header className="modal__header">
            <h2 id="verify-title">{title ?? t("wallet.securityVerification")}</h2>
            <Button variant="ghost" size="icon" aria-label={t("account.close")} title={t("account.close")} onClick={onClose}>
              <CloseIcon />
            </Button>
          </header>
          {body}
        </div>
      </div>
      <TwoFactorSetupDialog
        open={setupOpen}
        mode="setup"
        deps={deps}
        onClose={() => {
          setSetupOpen(false);
          onClose();
        }}
      />
    </>
  );
}
