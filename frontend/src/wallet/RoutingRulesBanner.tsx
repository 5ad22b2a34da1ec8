import { useState } from "react";

import { useI18n } from "../i18n";
import type { SessionStore } from "../session/session_store";
import { RocketIcon } from "../ui/icons";
import { Button, Spinner } from "../ui/primitives";
import { toastQueue, type ToastQueue } from "../ui/toast_queue";
import type { RulesReplaceReply, RulesStatus } from "./records";
import { useRoutingRulesCheck, type RulesDeps } from "./useRoutingRulesCheck";
import { WalletModal } from "./WalletModal";
import "./wallet.css";

export interface RoutingRulesBannerProps {
  show: boolean;
  rulesStatus: RulesStatus | null;
  isReplacing: boolean;
  onDismiss: () => void;
  onApply: () => Promise<RulesReplaceReply | null>;
  toasts?: ToastQueue;
}

// The offer to replace the routing rules with the newest default template. Closing the
// confirmation without updating dismisses this version for good.
export function RoutingRulesBanner({ show, rulesStatus, isReplacing, onDismiss, onApply, toasts = toastQueue }: RoutingRulesBannerProps) {
  const { t } = useI18n();
  const [confirming, setConfirming] = useState(false);
  if (!show) return null;

  const cancel = () => {
    if (isReplacing) return;
    setConfirming(false);
    onDismiss();
  };

  const update = async () => {
    const reply = await onApply();
    setConfirming(false);
    if (reply === null) toasts.getState().push({ title: t("cadenzo.updateFailed"), status: "error" });
    else if (reply.noChange) toasts.getState().push({ title: t("cadenzo.alreadyUpToDate"), status: "success" });
    else toasts.getState().push({ title: t("cadenzo.rulesUpdated"), status: "success", description: reply.appliedRelease.summary });
  };

  const summary = rulesStatus?.releaseNote.summary;
  return (
    <>
      <button type="button" className="rules-banner" onClick={() => setConfirming(true)}>
        <RocketIcon />
        <span>{t("cadenzo.updateAvailable")}</span>
        <span aria-hidden="true">›</span>
      </button>
      {confirming && (
        <WalletModal id="rules-title" title={t("cadenzo.rulesUpdate")} className="rules-confirm" layer="base" closeDisabled={isReplacing} onClose={cancel}>
          <p>{summary ? summary : t("cadenzo.updateDesc")}</p>
          <div className="twofa__actions">
            <Button variant="secondary" disabled={isReplacing} onClick={cancel}>
              {t("cadenzo.cancel")}
            </Button>
            <Button variant="primary" disabled={isReplacing} onClick={() => void update()}>
              {isReplacing ? <Spinner size={12} /> : t("cadenzo.update")}
            </Button>
          </div>
        </WalletModal>
      )}
    </>
  );
}

// The banner wired to its check, as the conversation view shows it above the composer.
export function RoutingRulesSlot({ deps, session, toasts }: { deps?: RulesDeps; session?: SessionStore; toasts?: ToastQueue }) {
  const check = useRoutingRulesCheck(deps, session);
  return (
    <RoutingRulesBanner
      show={check.showUpdateButton}
      rulesStatus={check.rulesStatus}
      isReplacing={check.isReplacing}
      onDismiss={check.dismiss}
      onApply={check.applyUpdate}
      {...(toasts ? { toasts } : {})}
    />
  );
}
