import { useEffect, useMemo, useState } from "react";

import { useBackendEvent } from "../backend/events";
import type { Conversation } from "../backend/records";
import { useI18n } from "../i18n";
import {
  conversationActivity,
  firstListArrived,
  initialLayoutState,
  listAfterDelete,
  newChat,
  optimisticAbsorbed,
  optimisticTitled,
  selectThread,
  signedIn,
  threadDeleted,
  type CenterView,
  type ConversationActivity,
  type LayoutState,
  type SidebarMode,
} from "./layout_state";

export interface LayoutDeps {
  threadsList(): Promise<Conversation[]>;
  // Whether a conversation has neither messages nor a turn under way.
  isBlank(conversationId: string): boolean;
  newId(): string;
  now(): number;
}

// What the layout offers the threads sidebar and the chat controller.
export interface LayoutActions {
  onSelect(id: string): void;
  onNewChat(): void;
  onDeleted(id: string): void;
  onModeChange(mode: SidebarMode): void;
  onCenter(center: CenterView): void;
  setDockOpen(open: boolean): void;
  onActivity(activity: ConversationActivity): void;
  onOptimisticAbsorbed(id: string): void;
  onOptimisticTitle(id: string, title: string): void;
}

export function useMainLayout(deps: LayoutDeps): [LayoutState, LayoutActions] {
  const { t } = useI18n();
  const [layout, setLayout] = useState<LayoutState>(initialLayoutState);
  const untitled = t("conv.untitled");

  // The first list after mount and after each sign-in; a late answer never replaces a
  // selection made meanwhile, nor lands after the layout went away.
  useEffect(() => {
    let live = true;
    const timer = setTimeout(() => {
      deps.threadsList().then(
        (list) => live && setLayout((state) => firstListArrived(state, list, deps.newId())),
        (error: unknown) => console.debug("first-mount conversation list failed:", error),
      );
    }, 0);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [deps, layout.reloadCounter]);

  useBackendEvent(
    "sso:result",
    (result) => {
      if (result.ok) setLayout(signedIn);
    },
    { onListenError: (error) => console.debug("sso:result listen failed:", error) },
  );

  const actions = useMemo<LayoutActions>(
    () => ({
      onSelect: (id) => setLayout((state) => selectThread(state, id)),
      onNewChat: () => setLayout((state) => newChat(state, deps.isBlank, deps.newId())),
      onDeleted: (id) => {
        setLayout((state) => threadDeleted(state, id));
        deps.threadsList().then(
          (list) => setLayout((state) => listAfterDelete(state, id, list, deps.newId())),
          (error: unknown) => console.debug("post-delete list refresh failed:", error),
        );
      },
      onModeChange: (mode) => setLayout((state) => ({ ...state, mode })),
      onCenter: (center) => setLayout((state) => ({ ...state, center })),
      setDockOpen: (dockOpen) => setLayout((state) => ({ ...state, dockOpen })),
      onActivity: (activity) => setLayout((state) => conversationActivity(state, activity, deps.now(), untitled)),
      onOptimisticAbsorbed: (id) => setLayout((state) => optimisticAbsorbed(state, id)),
      onOptimisticTitle: (id, title) => setLayout((state) => optimisticTitled(state, id, title)),
    }),
    [deps, untitled],
  );

  return [layout, actions];
}

// Keeps the dock's width on the root element for the style sheet while the layout lives.
export function useDockWidthProperty(open: boolean, width: number): void {
  useEffect(() => {
    document.documentElement.style.setProperty("--dock-width", open ? `${width}px` : "0px");
  }, [open, width]);
  useEffect(
    () => () => {
      document.documentElement.style.removeProperty("--dock-width");
    },
    [],
  );
}
