import { useMemo, useRef } from "react";

import type { WorkspaceFileRef } from "../backend/records";
import type { FeedbackMap } from "../chat/actions/feedback_map";
import type { BackgroundTask, Message, PendingTurn } from "../chat/store";
import { AgentMessage, StatusNote } from "./AgentMessage";
import { ConversationSkeleton, Hero, LoadErrorPanel } from "./ListStates";
import { byTime, listState } from "./list_state";
import { PendingRows } from "./PendingRows";
import { RunningTasksBar } from "./TaskCards";
import { pushedStatuses, runningTasks } from "./tasks";
import { UserMessage } from "./UserMessage";
import { useScrollFollow } from "./useScrollFollow";
import "./conversation.css";

export interface ConversationViewProps {
  conversationId: string;
  isFirstOpen: boolean;
  messages: readonly Message[];
  pending: PendingTurn | null;
  loaded: boolean;
  loadError: string | null;
  tasks: readonly BackgroundTask[];
  feedback: FeedbackMap;
  regeneratingId: string | null;
  greetingKey: string;
  canEdit: boolean;
  onRetry: () => void;
  onRegenerate: (messageId: string) => void;
  onEditAndRegenerate: (messageId: string, text: string) => void;
  onOpenFile: (file: WorkspaceFileRef) => void;
  onReload: () => void;
  onRevealed: (revealed: boolean) => void;
}

// One conversation as stored plus the turn in flight. It keeps no conversation state of
// its own: every change goes back through the callbacks.
export function ConversationView(props: ConversationViewProps) {
  const { conversationId, messages, pending, loaded, loadError, feedback, regeneratingId } = props;
  const list = useRef<HTMLDivElement | null>(null);
  const content = useRef<HTMLDivElement | null>(null);
  const sorted = useMemo(() => byTime(messages), [messages]);
  const pushed = useMemo(() => pushedStatuses(messages), [messages]);
  const running = useMemo(
    () => (pending?.status === "streaming" ? [] : runningTasks(sorted, props.tasks, conversationId)),
    [pending?.status, sorted, props.tasks, conversationId],
  );
  const onScroll = useScrollFollow(list, content, [sorted, pending]);
  const state = listState(loaded, loadError, messages.length, pending);

  return (
    <div className="conversation" data-animate={props.isFirstOpen ? "" : undefined}>
      <RunningTasksBar tasks={running} />
      <div className="conversation__list" ref={list} onScroll={onScroll} data-message-list="">
        <div ref={content} key={state} className="conversation__content" data-state={state}>
          {state === "skeleton" && <ConversationSkeleton />}
          {state === "error" && <LoadErrorPanel onRetry={props.onReload} />}
          {state === "hero" && <Hero greetingKey={props.greetingKey} />}
          {state === "list" && (
            <>
              {sorted.map((message) =>
                message.role === "agent" ? (
                  <AgentMessage
                    key={message.id}
                    message={message}
                    threadId={conversationId}
                    pushed={pushed}
                    feedback={feedback[message.id]}
                    regenerating={regeneratingId === message.id}
                    onRegenerate={props.onRegenerate}
                    onOpenFile={props.onOpenFile}
                  />
                ) : (
                  <div key={message.id}>
                    <UserMessage
                      message={message}
                      regenerating={regeneratingId === message.id}
                      onEdit={props.canEdit ? props.onEditAndRegenerate : undefined}
                      onOpenFile={props.onOpenFile}
                    />
                    <StatusNote message={message} onRegenerate={props.onRegenerate} />
                  </div>
                ),
              )}
              {pending && (
                <PendingRows turn={pending} messages={sorted} onRetry={props.onRetry} onRevealed={props.onRevealed} onOpenFile={props.onOpenFile} />
              )}
            </>
          )}
        </div>
      </div>
    </div>
  );
}
