import type { ReactNode } from "react";

import { useI18n } from "../i18n";
import { CloseIcon } from "../ui/icons";
import { Button } from "../ui/primitives";

export interface WalletModalProps {
  id: string;
  title: string;
  className: string;
  onClose: () => void;
  children: ReactNode;
  // A dialog over another one sits on the upper layer.
  layer?: "base" | "upper";
  closeDisabled?: boolean;
  // Data attributes of the dialog (its step or tab), for the style sheet and tests.
  data?: Record<`data-${string}`, string>;
}

// The frame every wallet and two-factor dialog shares: a backdrop whose click closes,
// the title and a close button.
export function WalletModal({ id, title, className, onClose, children, layer = "upper", closeDisabled = false, data }: WalletModalProps) {
  const { t } = useI18n();
  return (
    <div
      className={`modal-backdrop ${layer === "upper" ? "wallet-layer" : "wallet-dialog__backdrop"}`}
      onClick={(event) => {
        if (event.target === event.currentTarget && !closeDisabled) onClose();
      }}
    >
      <div className={`modal ${className}`} role="dialog" aria-modal="true" aria-labelledby={id} {...data}>
        <header className="modal__header">
          <h2 id={id}>{title}</h2>
          <Button variant="ghost" size="icon" aria-label={t("account.close")} title={t("account.close")} disabled={closeDisabled} onClick={onClose}>
            <CloseIcon />
          </Button>
        </header>
        {children}
      </div>
    </div>
  );
}
