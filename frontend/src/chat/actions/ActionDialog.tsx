import type { ReactNode } from "react";

// The modal both the reason and the share dialogs use: a click on the dimmed overlay
// outside the card closes it.
export function ActionDialog({ title, onClose, children }: { title: string; onClose: () => void; children: ReactNode }) {
  return (
    <div
      className="action-dialog"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="action-dialog__card" role="dialog" aria-modal="true" aria-label={title}>
        <h3 className="action-dialog__title">{title}</h3>
        {children}
      </div>
    </div>
  );
}
