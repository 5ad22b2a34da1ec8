import { memo, useCallback, useRef } from "react";

import type { WorkspaceFileRef } from "../backend/records";
import { ActionBar } from "../chat/actions/ActionBar";
import { EnvRequestCards } from "../chat/env/EnvRequestCards";
import type { FeedbackRecord } from "../chat/actions/feedback_map";
import type { Message } from "../chat/store";
import { useI18n } from "../i18n";
import { MarkdownView } from "../markdown/MarkdownView";
import { ErrorLine } from "./ErrorLine";
import { FilePreviews } from "./FilePreviews";
import { hasActionBar, isAbortNotice } from "./list_state";
import { MetaLine } from "./MetaLine";
import { PushRow } from "./PushRow";
import { SpawnedTaskCards } from "./TaskCards";
import { readSpawnedTasks } from "./tasks";
import { ThinkingBlock } from "./ThinkingBlock";
import { ToolList } from "./ToolList";

export interface AgentMessageProps {
  message: Message;
  threadId: string;
  pushed: ReadonlyMap<string, string>;
  feedback: FeedbackRecord | undefined;
  regenerating: boolean;
  onRegenerate: (messageId: string) => void;
  onOpenFile: (file: WorkspaceFileRef) => void;
}

// Status notes shared by stored replies of any role.
export function StatusNote({ message, onRegenerate }: { message: Message; onRegenerate: (id: string) => void }) {
  const { t } = useI18n();
  if (message.status === "failed") return <ErrorLine label={t("chat.failed")} detail={message.error} />;
  if (message.status !== "incomplete") return null;
  return (
    <div className="msg-notice">
      <span>{t("chat.timeout")}</span>
      <button type="button" className="btn btn--secondary btn--sm" onClick={() => onRegenerate(message.id)}>
        {t("chat.continue")}
      </button>
    </div>
  );
}

export const AgentMessage = memo(function AgentMessage({ message, threadId, pushed, feedback, regenerating, onRegenerate, onOpenFile }: AgentMessageProps) {
  const drawn = useRef<HTMLDivElement | null>(null);
  const getDrawn = useCallback(() => drawn.current, []);
  const spawned = readSpawnedTasks(message.spawnedTasks);
  const abort = message.content !== "" && isAbortNotice(message.content);
  const files = message.fileBlocks ?? [];
  return (
    <div className="msg msg--agent">
      {message.isPush === true && <PushRow message={message} />}
      {(message.thinking || message.thinkingRaw) && (
        <ThinkingBlock summary={message.thinking} raw={message.thinkingRaw} complete durationMs={message.thinkingDurationMs} />
      )}
      {spawned.length > 0 && <SpawnedTaskCards tasks={spawned} pushed={pushed} />}
      {message.toolCalls && message.toolCalls.length > 0 && <ToolList calls={message.toolCalls} />}
      {message.content !== "" &&
        (abort ? (
          <div className="msg-abort">⊗ {message.content.trim()}</div>
        ) : (
          <div ref={drawn} className="msg__content">
            <MarkdownView text={message.content} />
          </div>
        ))}
      {files.length > 0 && <FilePreviews files={files} onOpen={onOpenFile} />}
      <EnvRequestCards actions={message.actions} />
      {hasActionBar(message) && (
        <ActionBar
          threadId={threadId}
          messageId={message.id}
          content={message.content}
          drawn={getDrawn}
          feedback={feedback}
          regenerating={regenerating}
          onRegenerate={onRegenerate}
        />
      )}
      {(message.usage || message.model) && <MetaLine usage={message.usage} model={message.model} createdAt={message.created_at} />}
      <StatusNote message={message} onRegenerate={onRegenerate} />
    </div>
  );
});
