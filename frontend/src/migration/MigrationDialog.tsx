import { useEffect, useRef, useState } from "react";

import { useI18n } from "../i18n";
import type { ClipboardService } from "../ui/clipboard";
import { CheckIcon, CloseIcon, CopyIcon, GiftIcon } from "../ui/icons";
import { pageClipboard } from "../ui/page_clipboard";
import { Button } from "../ui/primitives";
import { toastQueue, type ToastQueue } from "../ui/toast_queue";
import { kExportPrompt, kImportPromptTemplate, kMigrationRelayEndpoint, kMigrationReward } from "./migration_prompt";
import { migrationDialogStore, useMigrationDialog, type MigrationDialogStore } from "./migration_store";

export const kCopiedForMs = 2000;

export interface MigrationDialogProps {
  store?: MigrationDialogStore;
  clipboard?: ClipboardService;
  toasts?: ToastQueue;
}

const kBullets = [
  "migration.bulletSettings",
  "migration.bulletIdentity",
  "migration.bulletMemory",
  "migration.bulletTasks",
  "migration.bulletEnvVars",
  "migration.bulletCustomFiles",
] as const;

export function MigrationDialog({ store = migrationDialogStore, clipboard = pageClipboard, toasts = toastQueue }: MigrationDialogProps) {
  const { t } = useI18n();
  const isOpen = useMigrationDialog((s) => s.isOpen, store);
  const close = useMigrationDialog((s) => s.close, store);
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(timer.current), []);

  if (!isOpen) return null;

  const copy = async () => {
    const result = await clipboard.writeText(kExportPrompt);
    if (!result.ok) {
      toasts.getState().push({ title: t("migration.toast.copyFailed"), status: "error" });
      return;
    }
    setCopied(true);
    toasts.getState().push({ title: t("migration.toast.copied"), status: "success" });
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), kCopiedForMs);
  };

  return (
    <div
      className="modal-backdrop migration"
      onClick={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div className="modal migration__card" role="dialog" aria-modal="true" aria-labelledby="migration-title">
        <header className="modal__header">
          <h2 id="migration-title">{t("migration.title")}</h2>
          <Button variant="ghost" size="icon" aria-label={t("account.close")} title={t("account.close")} onClick={close}>
            <CloseIcon />
          </Button>
        </header>
        <div className="migration__hint">
          <GiftIcon />
          <span>{t("migration.hint", { amount: kMigrationReward })}</span>
        </div>
        <section className="migration__export">
          <h3>{t("migration.exportPromptTitle")}</h3>
          <p>{t("migration.exportPromptSub")}</p>
          <p className="migration__endpoint">
            Migration Relay endpoint: <code>{kMigrationRelayEndpoint}</code>
          </p>
          <pre className="migration__prompt" data-testid="export-prompt">
            {kExportPrompt}
          </pre>
          <Button variant="secondary" size="sm" className={copied ? "is-ok" : undefined} onClick={() => void copy()}>
            {copied ? <CheckIcon /> : <CopyIcon />} {copied ? t("migration.copied") : t("migration.copy")}
          </Button>
        </section>
        <hr />
        <section className="migration__steps">
          <h3>{t("migration.stepsTitle")}</h3>
          <ol>
            <li>
              <strong>{t("migration.step1Title")}</strong>
              <p>{t("migration.step1Desc")}</p>
            </li>
            <li>
              <strong>{t("migration.step2Title")}</strong>
              <p>{t("migration.step2Desc")}</p>
              <p className="migration__warn">{t("migration.step2Warn")}</p>
            </li>
            <li>
              <strong>{t("migration.step3Title")}</strong>
              <p>{t("migration.step3Desc")}</p>
              <pre className="migration__prompt">{kImportPromptTemplate}</pre>
            </li>
            <li>
              <strong>{t("migration.step4Title")}</strong>
              <p>{t("migration.step4Desc")}</p>
              <ul>
                {kBullets.map((key) => (
                  <li key={key}>{t(key)}</li>
                ))}
              </ul>
            </li>
          </ol>
        </section>
      </div>
    </div>
  );
}
