import { useEffect, useMemo, useRef } from "react";
import { useStore } from "zustand";

import { commands } from "../../backend/commands";
import { useI18n } from "../../i18n";
import { Button, Spinner } from "../../ui/primitives";
import { ThumbDownIcon, ThumbUpIcon } from "../../ui/glyph_icons";
import { CheckIcon } from "../../ui/icons";
import { toastQueue } from "../../ui/toast_queue";
import { ActionDialog } from "./ActionDialog";
import { canSubmitReason, createFeedbackControl, kFeedbackReasons, type FeedbackDeps } from "./feedback_control";
import type { FeedbackRecord } from "./feedback_map";

export interface FeedbackButtonsProps {
  threadId: string;
  messageId: string;
  record: FeedbackRecord | undefined;
  deps?: Omit<FeedbackDeps, "failed">;
}

export function FeedbackButtons({ threadId, messageId, record, deps }: FeedbackButtonsProps) {
  const { t } = useI18n();
  const failedText = useRef(t("chat.feedback.updateFailed"));
  failedText.current = t("chat.feedback.updateFailed");
  const control = useMemo(
    () =>
      createFeedbackControl(
        {
          upsert: deps?.upsert ?? ((feedbackType, extraData) => commands.chatFeedbackUpsert({ threadId, messageId, feedbackType, extraData })),
          remove: deps?.remove ?? (() => commands.chatFeedbackDelete({ threadId, messageId })),
          failed: () => toastQueue.getState().push({ title: failedText.current, status: "error" }),
        },
        record,
      ),
    // One control per reply; a record that arrives later is adopted below.
    [threadId, messageId],
  );
  useEffect(() => control.adopt(record), [control, record]);
  const state = useStore(control.state);
  const focus = useRef<HTMLTextAreaElement | null>(null);
  useEffect(() => {
    if (state.reason === "other" && state.dialogOpen) focus.current?.focus();
  }, [state.reason, state.dialogOpen]);

  return (
    <>
      <button
        type="button"
        className="msg-action"
        aria-pressed={state.type === "like"}
        data-active={state.type === "like" ? "" : undefined}
        title={t("chat.feedback.goodResponse")}
        aria-label={t("chat.feedback.goodResponse")}
        onClick={() => void control.thumbsUp()}
      >
        <ThumbUpIcon />
      </button>
      <button
        type="button"
        className="msg-action"
        aria-pressed={state.type === "dislike"}
        data-active={state.type === "dislike" ? "" : undefined}
        title={t("chat.feedback.badResponse")}
        aria-label={t("chat.feedback.badResponse")}
        onClick={() => void control.thumbsDown()}
      >
        <ThumbDownIcon />
      </button>
      {state.dialogOpen && (
        <ActionDialog title={t("chat.feedback.whatWentWrong")} onClose={() => control.closeDialog()}>
          <p className="action-dialog__text">{t("chat.feedback.helpImprove")}</p>
          <div className="action-dialog__reasons">
            {kFeedbackReasons.map(({ value, key }) => (
              <button
                key={value}
                type="button"
                className="action-dialog__reason"
                aria-pressed={state.reason === value}
                disabled={state.submitting}
                onClick={() => void control.chooseReason(value)}
              >
                {state.reason === value && <CheckIcon size={14} />}
                {t(key)}
              </button>
            ))}
          </div>
          {state.reason === "other" && (
            <textarea
              className="field"
              ref={focus}
              rows={3}
              placeholder={t("chat.feedback.otherPlaceholder")}
              value={state.comment}
              onChange={(event) => control.setComment(event.target.value)}
            />
          )}
          <div className="action-dialog__footer">
            <Button variant="ghost" onClick={() => control.closeDialog()}>
              {t("chat.feedback.cancel")}
            </Button>
            <Button variant="primary" disabled={!canSubmitReason(state)} onClick={() => void control.submit()}>
              {state.submitting && <Spinner size={12} />}
              {t("chat.feedback.submit")}
            </Button>
          </div>
        </ActionDialog>
      )}
    </>
  );
}
