import { commands } from "../../backend/commands";
import type { TurnCommands } from "./turn_controller";

// The controller's commands, through the page's command client.
export const liveTurnCommands: TurnCommands = {
  messagesList: (id) => commands.chatMessagesList({ id }),
  runsGet: (threadId) => commands.chatRunsGet({ threadId }),
  send: (args) => commands.chatSend({ args }),
  stop: (id) => commands.chatStop({ id }),
  hideForRegenerate: (threadId, messageId) => commands.chatMessageHideForRegenerate({ threadId, messageId }),
  feedbackQuery: (threadId, messageIds) => commands.chatFeedbackBatchQuery({ threadId, messageIds }),
  downloadWorkspaceFile: (workspacePath) => commands.chatDownloadWorkspaceFile({ workspacePath }),
  openLocalFile: (path) => commands.chatOpenLocalFile({ path }),
  debug: (ev, cid, mid, extra) => commands.chatDebugUiEvent({ ev, cid, mid, extra }),
};
