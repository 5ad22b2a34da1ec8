import { useEffect } from "react";

import { startChatEventHost, type ChatEventHostDeps } from "./event_host";

// Mounted once at the root of each window's front end; renders nothing.
export function ChatEventHost(props: ChatEventHostDeps): null {
  const { client, conversations, tasks, onListenError } = props;
  useEffect(() => {
    const deps: ChatEventHostDeps = {};
    if (client) deps.client = client;
    if (conversations) deps.conversations = conversations;
    if (tasks) deps.tasks = tasks;
    if (onListenError) deps.onListenError = onListenError;
    return startChatEventHost(deps);
  }, [client, conversations, tasks, onListenError]);
  return null;
}
