import { useEffect, useRef, useState } from "react";

import { commands } from "../../backend/commands";
import { useI18n } from "../../i18n";
import type { ClipboardService } from "../../ui/clipboard";
import { CheckIcon, CopyIcon, WarningIcon } from "../../ui/icons";
import { pageClipboard } from "../../ui/page_clipboard";
import { Button, Spinner } from "../../ui/primitives";
import { toastQueue } from "../../ui/toast_queue";
import { ActionDialog } from "./ActionDialog";
import { copyToClipboard } from "./copy_text";
import { shareLink } from "./share_link";

export const kCloseAfterLinkCopyMs = 1200;

export interface ShareButtonProps {
  threadId: string;
  messageId: string;
  createShare?: () => Promise<unknown>;
  clipboard?: ClipboardService;
}

type Link = { state: "loading" } | { state: "ready"; url: string } | { state: "failed" };

// Every opening creates a new share; an answer for a dialog already closed is dropped.
export function ShareButton({ threadId, messageId, createShare, clipboard = pageClipboard }: ShareButtonProps) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const [link, setLink] = useState<Link>({ state: "loading" });
  const [copied, setCopied] = useState(false);
  const opening = useRef(0);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(closeTimer.current), []);

  const close = () => {
    opening.current += 1;
    clearTimeout(closeTimer.current);
    setOpen(false);
  };

  const show = () => {
    const seq = ++opening.current;
    setOpen(true);
    setCopied(false);
    setLink({ state: "loading" });
    const create = createShare ?? (() => commands.chatMessageShareCreate({ threadId, messageId }));
    create().then(
      (answer) => {
        if (seq !== opening.current) return;
        const url = shareLink(answer);
        setLink(url ? { state: "ready", url } : { state: "failed" });
      },
      () => {
        if (seq === opening.current) setLink({ state: "failed" });
      },
    );
  };

  const copy = async () => {
    if (link.state !== "ready") return;
    if (!(await copyToClipboard(clipboard, link.url))) {
      toastQueue.getState().push({ title: t("chat.feedback.copyFailed"), status: "error" });
      return;
    }
    setCopied(true);
    toastQueue.getState().push({ title: t("chat.feedback.linkCopied"), status: "success" });
    clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(close, kCloseAfterLinkCopyMs);
  };

  return (
    <>
      <button type="button" className="msg-action" title={t("chat.feedback.share")} aria-label={t("chat.feedback.share")} onClick={show}>
        ⤴
      </button>
      {open && (
        <ActionDialog title={t("chat.feedback.shareTitle")} onClose={close}>
          <p className="action-dialog__warning">
            <WarningIcon size={14} />
            {t("chat.feedback.shareWarning")}
          </p>
          <div className="action-dialog__link" data-state={link.state}>
            {link.state === "loading" && <Spinner size={14} />}
            {link.state === "failed" && <span>{t("chat.feedback.shareFailed")}</span>}
            {link.state === "ready" && (
              <>
                <span className="action-dialog__url">{link.url}</span>
                <button type="button" className="msg-action" aria-label={t("chat.feedback.copy")} onClick={() => void copy()}>
                  {copied ? <CheckIcon size={14} /> : <CopyIcon size={14} />}
                </button>
              </>
            )}
          </div>
          <div className="action-dialog__footer">
            <Button variant="ghost" onClick={close}>
              {t("chat.feedback.cancel")}
            </Button>
            <Button variant="primary" disabled={link.state !== "ready"} onClick={() => void copy()}>
              {link.state === "loading" && <Spinner size={12} />}
              {copied ? t("chat.feedback.copied") : t("chat.feedback.copyLink")}
            </Button>
          </div>
        </ActionDialog>
      )}
    </>
  );
}
