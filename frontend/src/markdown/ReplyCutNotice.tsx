import { useState } from "react";

import { copyToClipboard } from "../chat/actions/copy_text";
import { useI18n } from "../i18n";
import { pageClipboard } from "../ui/page_clipboard";
import { toastQueue } from "../ui/toast_queue";
import { WholeReplyDialog } from "./WholeReplyDialog";

// Says plainly that the reply above is not drawn whole, and how long it is, with the
// ways to read and copy all of it.
export function ReplyCutNotice({ text, shown }: { text: string; shown: number }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const copy = async () => {
    const ok = await copyToClipboard(pageClipboard, text);
    toastQueue.getState().push(ok ? { title: t("chat.feedback.copied"), status: "success" } : { title: t("chat.feedback.copyFailed"), status: "error" });
  };
  return (
    <div className="md-cut" role="note">
      <span className="md-cut__text">{t("md.cut.note", { total: text.length.toLocaleString("en-US"), shown: shown.toLocaleString("en-US") })}</span>
      <button type="button" className="btn btn--secondary btn--sm" onClick={() => setOpen(true)}>
        {t("md.cut.showAll")}
      </button>
      <button type="button" className="btn btn--secondary btn--sm" onClick={() => void copy()}>
        {t("md.cut.copyAll")}
      </button>
      {open && <WholeReplyDialog text={text} onClose={() => setOpen(false)} />}
    </div>
  );
}
