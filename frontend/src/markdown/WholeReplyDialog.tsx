import { useState } from "react";

import { ActionDialog } from "../chat/actions/ActionDialog";
import { useI18n } from "../i18n";
import { revealBidiControls } from "../ui/bidi";
import { pageCount, pageText } from "./whole_reply_pages";

// The whole reply as plain text, a page at a time, from its first character to its last.
export function WholeReplyDialog({ text, onClose }: { text: string; onClose: () => void }) {
  const { t } = useI18n();
  const pages = pageCount(text);
  const [page, setPage] = useState(0);
  const go = (to: number) => setPage(Math.min(pages - 1, Math.max(0, to)));
  return (
    <ActionDialog title={t("md.cut.wholeTitle")} onClose={onClose}>
      <div className="md-whole">
        <pre className="md-whole__text">{revealBidiControls(pageText(text, page))}</pre>
        <div className="md-whole__bar">
          <button type="button" className="btn btn--secondary btn--sm" disabled={page === 0} onClick={() => go(0)}>
            {t("md.cut.first")}
          </button>
          <button type="button" className="btn btn--secondary btn--sm" disabled={page === 0} onClick={() => go(page - 1)}>
            {t("md.cut.previous")}
          </button>
          <span className="md-whole__page">{t("md.cut.page", { page: page + 1, pages })}</span>
          <button type="button" className="btn btn--secondary btn--sm" disabled={page === pages - 1} onClick={() => go(page + 1)}>
            {t("md.cut.next")}
          </button>
          <button type="button" className="btn btn--secondary btn--sm" disabled={page === pages - 1} onClick={() => go(pages - 1)}>
            {t("md.cut.last")}
          </button>
          <button type="button" className="btn btn--primary btn--sm" onClick={onClose}>
            {t("md.cut.close")}
          </button>
        </div>
      </div>
    </ActionDialog>
  );
}
