import { useEffect, useRef, useState } from "react";

import { useI18n } from "../i18n";
import { LockIcon } from "../ui/icons";
import { BackupCodeEntry } from "./BackupCodeEntry";
import { CodeInput } from "./CodeInput";
import { backupCodeReady } from "./format";

export interface CodeEntryProps {
  // Shown above the six boxes.
  prompt: string;
  // Sends a code; a rejection is a refused code.
  submit: (code: string) => Promise<void>;
  initialError?: string | null;
}

// Asks for an authenticator code, or a backup code instead. A refused code shows
// "Invalid verification code" and clears the entry for the next try.
export function CodeEntry({ prompt, submit, initialError = null }: CodeEntryProps) {
  const { t } = useI18n();
  const [backupEntry, setBackupEntry] = useState(false);
  const [backupInput, setBackupInput] = useState("");
  const [error, setError] = useState<string | null>(initialError);
  const [busy, setBusy] = useState(false);
  const [resetKey, setResetKey] = useState(0);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const send = async (code: string, fromBackup: boolean) => {
    setBusy(true);
    setError(null);
    try {
      await submit(code);
    } catch {
      if (!mounted.current) return;
      setError(t("wallet.2faError"));
      if (fromBackup) setBackupInput("");
      else setResetKey((k) => k + 1);
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const submitBackup = () => {
    const code = backupInput.trim();
    if (busy || !backupCodeReady(code)) return;
    void send(code.toUpperCase(), true);
  };

  const toggleMode = () => {
    if (backupEntry) setResetKey((k) => k + 1);
    setBackupEntry(!backupEntry);
    setBackupInput("");
    setError(null);
  };

  return (
    <div className="twofa__code">
      <span className="twofa__shield">
        <LockIcon />
      </span>
      {backupEntry ? (
        <BackupCodeEntry value={backupInput} onChange={setBackupInput} onSubmit={submitBackup} busy={busy} />
      ) : (
        <>
          <p>{prompt}</p>
          <CodeInput
            label={t("wallet.verificationCode")}
            onComplete={(code) => void send(code, false)}
            disabled={busy}
            hasError={error !== null}
            resetKey={resetKey}
          />
        </>
      )}
      {error && (
        <p className="twofa__error" role="alert">
          {error}
        </p>
      )}
      {busy && !backupEntry && <p className="twofa__busy">{t("wallet.verifying")}</p>}
      <button type="button" className="link-button" onClick={toggleMode}>
        {t(backupEntry ? "wallet.useAuthenticator" : "wallet.useBackupCode")}
      </button>
    </div>
  );
}
