import { useEffect, useRef } from "react";

import { useI18n } from "../i18n";
import { Button } from "../ui/primitives";
import { backupCodeInput, backupCodeReady, kBackupCodeLength } from "./format";

export interface BackupCodeEntryProps {
  value: string;
  onChange: (value: string) => void;
  onSubmit: () => void;
  busy: boolean;
}

// The backup-code field: upper-cased as typed, A-Z and 0-9 only, focused shortly after
// it shows (the switch that revealed it is still being clicked).
export function BackupCodeEntry({ value, onChange, onSubmit, busy }: BackupCodeEntryProps) {
  const { t } = useI18n();
  const field = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    const timer = setTimeout(() => field.current?.focus(), 100);
    return () => clearTimeout(timer);
  }, []);
  return (
    <div className="backup-entry">
      <p>{t("wallet.enterBackupCode")}</p>
      <input
        ref={field}
        className="field backup-entry__field"
        aria-label={t("wallet.backupCode")}
        placeholder="XXXXXXXX"
        autoComplete="off"
        spellCheck={false}
        maxLength={kBackupCodeLength}
        value={value}
        disabled={busy}
        onChange={(event) => onChange(backupCodeInput(event.target.value))}
        onKeyDown={(event) => {
          if (event.key === "Enter") onSubmit();
        }}
      />
      <Button variant="primary" disabled={busy || !backupCodeReady(value)} onClick={onSubmit}>
        {busy ? "…" : t("wallet.verify")}
      </Button>
    </div>
  );
}
