import { useEffect } from "react";

import type { WorkspaceFileRef } from "../backend/records";
import { EnvRequestCards } from "../chat/env/EnvRequestCards";
import type { Message, PendingTurn } from "../chat/store";
import { useI18n } from "../i18n";
import { MarkdownView } from "../markdown/MarkdownView";
import { ErrorLine } from "./ErrorLine";
import { phaseKey, showPendingAgentRow, showPendingUserRow } from "./list_state";
import { MetaLine } from "./MetaLine";
import { useReveal } from "./reveal";
import { ThinkingBlock } from "./ThinkingBlock";
import { ToolList } from "./ToolList";
import { UserMessage } from "./UserMessage";

export interface PendingRowsProps {
  turn: PendingTurn;
  messages: readonly Message[];
  onRetry: () => void;
  onRevealed: (revealed: boolean) => void;
  onOpenFile: (file: WorkspaceFileRef) => void;
}

function Streamed({ text, streaming = false }: { text: string; streaming?: boolean }) {
  return text === "" ? null : <MarkdownView text={text} streaming={streaming} />;
}

function AgentRow({ turn, onRetry, onRevealed }: Pick<PendingRowsProps, "turn" | "onRetry" | "onRevealed">) {
  const { t } = useI18n();
  const shown = useReveal(turn.agentText, turn.status === "streaming", onRevealed);
  switch (turn.status) {
    case "sending":
      return (
        <div className="msg msg--agent msg--pending" aria-live="polite">
          <span key={phaseKey(turn)} className="msg-phase">
            {t(phaseKey(turn))}
          </span>
        </div>
      );
    case "failed":
      return (
        <div className="msg msg--agent msg--pending">
          <Streamed text={turn.agentText} />
          <ErrorLine label={t("chat.failed")} detail={turn.error} />
          <button type="button" className="btn btn--secondary btn--sm" onClick={onRetry}>
            {t("chat.retry")}
          </button>
        </div>
      );
    case "incomplete":
      return (
        <div className="msg msg--agent msg--pending">
          <Streamed text={turn.agentText} />
          <div className="msg-notice">
            <span>{t("chat.timeout")}</span>
            <button type="button" className="btn btn--secondary btn--sm" onClick={onRetry}>
              {t("chat.continue")}
            </button>
          </div>
        </div>
      );
    case "stopped":
      return (
        <div className="msg msg--agent msg--pending">
          <Streamed text={turn.agentText} />
          <div className="msg-notice">{t("chat.stopped")}</div>
        </div>
      );
    default:
      return (
        <div className="msg msg--agent msg--pending">
          {(turn.thinking || turn.thinkingRaw) && (
            <ThinkingBlock summary={turn.thinking} raw={turn.thinkingRaw} complete={turn.thinkingComplete === true} durationMs={turn.thinkingDurationMs} />
          )}
          {turn.toolCalls && turn.toolCalls.length > 0 && <ToolList calls={turn.toolCalls} />}
          <Streamed text={turn.agentText.slice(0, shown)} streaming />
          <EnvRequestCards actions={turn.actions} />
          {(turn.usage || turn.cumulativeCost !== undefined) && <MetaLine usage={turn.usage} cumulativeCost={turn.cumulativeCost} />}
        </div>
      );
  }
}

// The turn in flight: the user's row until the service has it, then the reply row until
// the stored reply replaces it.
export function PendingRows({ turn, messages, onRetry, onRevealed, onOpenFile }: PendingRowsProps) {
  const agentRow = showPendingAgentRow(turn, messages);
  return (
    <>
      {showPendingUserRow(turn, messages) && (
        <UserMessage
          tail={false}
          message={{ id: "pending-user", content: turn.userText, attachments: turn.attachments, fileBlocks: turn.fileBlocks ?? [], created_at: turn.turnStartedAt }}
          onOpenFile={onOpenFile}
        />
      )}
      {agentRow ? <AgentRow turn={turn} onRetry={onRetry} onRevealed={onRevealed} /> : <RevealedReport onRevealed={onRevealed} />}
    </>
  );
}

// With no reply row on screen nothing is left to reveal.
function RevealedReport({ onRevealed }: { onRevealed: (revealed: boolean) => void }) {
  useEffect(() => onRevealed(true), [onRevealed]);
  return null;
}
