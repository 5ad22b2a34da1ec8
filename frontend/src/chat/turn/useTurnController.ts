import { useEffect, useRef, useState } from "react";

import { useBackendEvent } from "../../backend/events";
import { useI18n } from "../../i18n";
import { toastQueue } from "../../ui/toast_queue";
import { conversationStore, type ConversationStore } from "../store";
import { liveTurnCommands } from "./live_commands";
import type { ConversationActivity } from "../../shell/layout_state";
import { TurnController, type TurnCommands } from "./turn_controller";

export interface TurnControllerOptions {
  conversationId: string;
  isEphemeral: boolean;
  onActivity?: ((activity: ConversationActivity) => void) | undefined;
  store?: ConversationStore;
  commands?: TurnCommands;
}

// One controller per mounted conversation: created once, started after mount, stopped
// at unmount. Focus and visibility ask it to refresh.
export function useTurnController({ conversationId, isEphemeral, onActivity, store = conversationStore, commands = liveTurnCommands }: TurnControllerOptions): TurnController {
  const { t } = useI18n();
  const latest = useRef({ t, onActivity });
  useEffect(() => {
    latest.current = { t, onActivity };
  });
  const [controller] = useState(
    () =>
      new TurnController({
        conversationId,
        isEphemeral,
        store,
        commands,
        toast: (request) => toastQueue.getState().push(request),
        t: (key) => latest.current.t(key),
        now: () => Date.now(),
        newId: () => crypto.randomUUID(),
        onActivity: (activity) => latest.current.onActivity?.(activity),
        warn: (message, detail) => console.warn(message, detail),
      }),
  );

  useEffect(() => {
    controller.start();
    return () => controller.dispose();
  }, [controller]);

  useEffect(() => controller.setEphemeral(isEphemeral), [controller, isEphemeral]);

  useBackendEvent("window:focused", () => controller.focusRefresh(), { onListenError: (error) => console.warn("window:focused listen failed", error) });
  useEffect(() => {
    const onVisible = () => document.visibilityState === "visible" && controller.focusRefresh();
    const onFocus = () => controller.focusRefresh();
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("focus", onFocus);
    return () => {
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("focus", onFocus);
    };
  }, [controller]);

  return controller;
}
