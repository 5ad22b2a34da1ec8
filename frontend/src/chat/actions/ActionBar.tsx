import { memo } from "react";

import { useI18n } from "../../i18n";
import { CopyButton } from "./CopyButton";
import { FeedbackButtons } from "./FeedbackButtons";
import type { FeedbackRecord } from "./feedback_map";
import { ShareButton } from "./ShareButton";

export interface ActionBarProps {
  threadId: string;
  messageId: string;
  content: string;
  drawn: () => HTMLElement | null;
  feedback: FeedbackRecord | undefined;
  regenerating: boolean;
  onRegenerate: (messageId: string) => void;
}

// Under a finished agent reply: rate, copy, share, regenerate.
export const ActionBar = memo(function ActionBar({ threadId, messageId, content, drawn, feedback, regenerating, onRegenerate }: ActionBarProps) {
  const { t } = useI18n();
  return (
    <div className="msg-actions" onClick={(event) => event.stopPropagation()}>
      <FeedbackButtons threadId={threadId} messageId={messageId} record={feedback} />
      <CopyButton content={content} drawn={drawn} />
      <ShareButton threadId={threadId} messageId={messageId} />
      <button
        type="button"
        className="msg-action"
        title={t("chat.feedback.regenerate")}
        aria-label={t("chat.feedback.regenerate")}
        disabled={regenerating}
        data-spinning={regenerating ? "" : undefined}
        onClick={() => onRegenerate(messageId)}
      >
        ↻
      </button>
    </div>
  );
});
