import { useState } from "react";

// A failure label, with its detail behind an information button.
export function ErrorLine({ label, detail }: { label: string; detail?: string | null | undefined }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="msg-error" role="alert">
      <strong>{label}</strong>
      {detail ? (
        <span className="msg-error__info">
          <button type="button" className="msg-error__button" title={detail} aria-label={detail} onClick={() => setOpen((o) => !o)} onBlur={() => setOpen(false)}>
            ⓘ
          </button>
          {open && <span className="msg-error__popover">{detail}</span>}
        </span>
      ) : null}
    </div>
  );
}
