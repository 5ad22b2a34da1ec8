import { useCallback, useEffect, useRef, useState } from "react";

import { useBackendEvent } from "../backend/events";
import type { Conversation } from "../backend/records";
import type { OptimisticEntry } from "../shell/layout_state";
import type { ThreadsDeps } from "./threads_deps";

export const kFreshnessThrottleMs = 5000;
export const kFreshnessIntervalMs = 60_000;

export interface ThreadListOptions {
  deps: ThreadsDeps;
  refreshKey: number;
  optimistic: readonly OptimisticEntry[];
  onOptimisticAbsorbed(id: string): void;
  onOptimisticTitle(id: string, title: string): void;
}

export interface ThreadList {
  list: Conversation[];
  loaded: boolean;
  reload(): Promise<void>;
}

// The thread list as the service last gave it, reloaded when asked, when the window
// comes back into view (at most once per 5 s) and every minute while it is visible.
export function useThreadList({ deps, refreshKey, optimistic, onOptimisticAbsorbed, onOptimisticTitle }: ThreadListOptions): ThreadList {
  const [list, setList] = useState<Conversation[]>([]);
  const [loaded, setLoaded] = useState(false);
  const latest = useRef({ optimistic, onOptimisticAbsorbed, onOptimisticTitle, list });
  useEffect(() => {
    latest.current = { optimistic, onOptimisticAbsorbed, onOptimisticTitle, list };
  });

  const reload = useCallback(async () => {
    try {
      const answer = await deps.list();
      const threads = Array.isArray(answer) ? answer : [];
      setList(threads);
      const titled = new Set(threads.filter((thread) => thread.title !== "").map((thread) => thread.id));
      for (const entry of latest.current.optimistic) if (titled.has(entry.id)) latest.current.onOptimisticAbsorbed(entry.id);
    } catch (error) {
      deps.debug("conversation list load failed:", error);
    } finally {
      setLoaded(true);
    }
  }, [deps]);

  useEffect(() => {
    const timer = setTimeout(() => void reload(), 0);
    return () => clearTimeout(timer);
  }, [reload, refreshKey]);

  // Focus, visibility and the minute timer share one throttle; the first always loads.
  const lastFresh = useRef<number | null>(null);
  const freshen = useCallback(() => {
    const now = deps.now();
    if (lastFresh.current !== null && now - lastFresh.current < kFreshnessThrottleMs) return;
    lastFresh.current = now;
    void reload();
  }, [deps, reload]);

  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === "visible") freshen();
    };
    const interval = setInterval(() => {
      if (document.visibilityState === "visible") freshen();
    }, kFreshnessIntervalMs);
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("focus", freshen);
    return () => {
      clearInterval(interval);
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("focus", freshen);
    };
  }, [freshen]);

  const onListenError = (error: unknown) => deps.debug("listen failed:", error);
  useBackendEvent("window:focused", () => freshen(), { client: deps.client, onListenError });
  useBackendEvent(
    "chat:thread_title",
    ({ conversation_id: id, title }) => {
      if (typeof id !== "string" || id === "" || typeof title !== "string" || title === "") return;
      if (latest.current.list.some((thread) => thread.id === id)) {
        setList((threads) => threads.map((thread) => (thread.id === id && thread.title !== title ? { ...thread, title } : thread)));
        latest.current.onOptimisticAbsorbed(id);
      } else {
        latest.current.onOptimisticTitle(id, title);
      }
    },
    { client: deps.client, onListenError },
  );

  return { list, loaded, reload };
}
