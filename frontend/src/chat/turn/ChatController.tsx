import { useCallback, useMemo, useState } from "react";
import { useStore } from "zustand";

import { Composer } from "../../composer/Composer";
import { QuoteMenu } from "../../composer/QuoteMenu";
import { useDraft } from "../../composer/useDraft";
import { ConversationView } from "../../conversation/ConversationView";
import { pickGreeting } from "../../conversation/ListStates";
import { resolveLink } from "../../links/link_route";
import { ModelSelector } from "../model/ModelSelector";
import { EnvRequestProvider, liveEnvRequestCommands, type EnvRequestScope } from "../env/env_request_context";
import { toastQueue } from "../../ui/toast_queue";
import { ContextMenu } from "../../ui/ContextMenu";
import { RoutingRulesSlot } from "../../wallet/RoutingRulesBanner";
import { selectLoaded, selectMessages, selectPending, taskStore, useConversations, useTasks, type BackgroundTask, type ConversationStore, type TaskStore } from "../store";
import { QueueBar } from "./QueueBar";
import type { ConversationActivity } from "../../shell/layout_state";
import { isRunning, type TurnCommands } from "./turn_controller";
import { useTurnController } from "./useTurnController";
import "./chat_controller.css";

export interface ChatControllerProps {
  conversationId: string;
  isFirstOpen?: boolean;
  isEphemeral?: boolean;
  onActivity?: (activity: ConversationActivity) => void;
  store?: ConversationStore;
  tasks?: TaskStore;
  commands?: TurnCommands;
}

const kThread = "[data-message-list]";
const kComposer = "[data-composer]";
const selectTaskList = (s: { tasks: Readonly<Record<string, BackgroundTask>> }) => s.tasks;

// One conversation: its view, the queue, the composer and the menus that float above.
export function ChatController({ conversationId, isFirstOpen = true, isEphemeral = false, onActivity, store, tasks = taskStore, commands }: ChatControllerProps) {
  const controller = useTurnController({ conversationId, isEphemeral, onActivity, ...(store ? { store } : {}), ...(commands ? { commands } : {}) });
  const ui = useStore(controller.ui);
  const messages = useConversations(selectMessages(conversationId), store);
  const pending = useConversations(selectPending(conversationId), store);
  const loaded = useConversations(selectLoaded(conversationId), store);
  const taskMap = useTasks(selectTaskList, tasks);
  const taskList = useMemo(() => Object.values(taskMap), [taskMap]);
  const [greetingKey] = useState(() => pickGreeting());
  const draft = useDraft();
  const running = isRunning(pending);

  const onQuote = useCallback((text: string) => draft.addQuote({ id: crypto.randomUUID(), text }), [draft]);
  const onRegenerate = useCallback((id: string) => void controller.regenerate(id), [controller]);
  const onEdit = useCallback((id: string, text: string) => void controller.editAndRegenerate(id, text), [controller]);
  const onOpenFile = useCallback((file: Parameters<typeof controller.openFile>[0]) => void controller.openFile(file), [controller]);
  const onRevealed = useCallback((revealed: boolean) => controller.setRevealed(revealed), [controller]);
  const envScope = useMemo<EnvRequestScope>(
    () => ({
      threadId: conversationId,
      actionStatusChanged: (id, status) => controller.actionStatusChanged(id, status),
      commands: liveEnvRequestCommands,
      toasts: toastQueue,
    }),
    [conversationId, controller],
  );

  return (
    <div className="chat-controller">
      <EnvRequestProvider value={envScope}>
        <ConversationView
          conversationId={conversationId}
          isFirstOpen={isFirstOpen}
          messages={messages}
          pending={pending}
          loaded={loaded}
          loadError={ui.loadError}
          tasks={taskList}
          feedback={ui.feedback}
          regeneratingId={ui.regeneratingId}
          greetingKey={greetingKey}
          canEdit
          onRetry={() => controller.retry()}
          onRegenerate={onRegenerate}
          onEditAndRegenerate={onEdit}
          onOpenFile={onOpenFile}
          onReload={() => controller.reload()}
          onRevealed={onRevealed}
        />
      </EnvRequestProvider>
      <QueueBar queue={ui.queue} onRemove={(id) => controller.removeQueued(id)} onEdit={(id, text) => controller.editQueued(id, text)} />
      <RoutingRulesSlot />
      <Composer
        draft={draft}
        running={running}
        stopping={ui.stopping}
        onSubmit={(text, images, files) => controller.submit(text, images, files)}
        onStop={() => void controller.stop()}
        modelPicker={
          <ModelSelector threadId={conversationId} ephemeral={isEphemeral} disabled={running} onModelChange={(model) => controller.setModel(model)} />
        }
      />
      <QuoteMenu thread={kThread} onQuote={onQuote} />
      <ContextMenu messageList={kThread} composer={kComposer} resolveLink={(href) => resolveLink(href)} />
    </div>
  );
}
