import { useI18n } from "../../i18n";
import type { ClipboardService } from "../../ui/clipboard";
import { CheckIcon, CopyIcon } from "../../ui/icons";
import { pageClipboard } from "../../ui/page_clipboard";
import { toastQueue } from "../../ui/toast_queue";
import { copyToClipboard, textToCopy } from "./copy_text";
import { useCopied } from "./useCopied";

export interface CopyButtonProps {
  content: string;
  // The drawn reply, when there is one: its text is copied instead of the source.
  drawn?: () => HTMLElement | null;
  clipboard?: ClipboardService;
}

export function CopyButton({ content, drawn, clipboard = pageClipboard }: CopyButtonProps) {
  const { t } = useI18n();
  const [copied, markCopied] = useCopied();
  const copy = async () => {
    const text = textToCopy(content, drawn?.());
    if (text === "") return;
    if (await copyToClipboard(clipboard, text)) {
      markCopied();
      toastQueue.getState().push({ title: t("chat.feedback.copied"), status: "success" });
    } else {
      toastQueue.getState().push({ title: t("chat.feedback.copyFailed"), status: "error" });
    }
  };
  return (
    <button type="button" className="msg-action" title={t("chat.feedback.copy")} aria-label={t("chat.feedback.copy")} onClick={() => void copy()}>
      {copied ? <CheckIcon size={14} /> : <CopyIcon size={14} />}
    </button>
  );
}
