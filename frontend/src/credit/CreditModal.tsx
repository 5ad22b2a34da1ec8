import { useEffect, type ReactNode } from "react";

import { CloseIcon } from "../ui/icons";

// The frame the credit dialogs share: a backdrop that closes on a click of its own, a
// title with a close button, and Escape where the dialog allows it.
export interface CreditModalProps {
  title: ReactNode;
  titleId: string;
  closeLabel: string;
  onClose(): void;
  closeOnEscape?: boolean;
  className?: string;
  headerExtra?: ReactNode;
  children?: ReactNode;
}

export function CreditModal({ title, titleId, closeLabel, onClose, closeOnEscape = true, className, headerExtra, children }: CreditModalProps) {
  useEffect(() => {
    if (!closeOnEscape) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [closeOnEscape, onClose]);
  return (
    <div
      className="modal-backdrop credit-modal"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className={`modal credit-modal__card ${className ?? ""}`} role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <header className="modal__header">
          <h2 id={titleId}>{title}</h2>
          {headerExtra}
          <button type="button" className="btn btn--ghost btn--icon" aria-label={closeLabel} onClick={onClose}>
            <CloseIcon />
          </button>
        </header>
        {children}
      </div>
    </div>
  );
}
