import { useRef } from "react";

import { profileStore, useProfile } from "../account/profile_store";
import { BridgePanel } from "../bridge/BridgePanel";
import { commands } from "../backend/commands";
import { conversationStore } from "../chat/store";
import { ChatController } from "../chat/turn/ChatController";
import { reportAppError } from "../backend/events";
import { CliStaleBanner } from "../onboarding/CliStaleBanner";
import { ThreadsSidebar } from "../threads/ThreadsSidebar";
import type { Bootstrap } from "../onboarding/useBootstrap";
import { WindowIcon } from "../ui/icons";
import { Dock } from "./Dock";
import { dockWidthStore, useDockWidth, type DockTab } from "./dock_width_store";
import { Header } from "./Header";
import { HeaderActions } from "./HeaderActions";
import { mainPane } from "./layout_state";
import { useDockWidthProperty, useMainLayout, type LayoutDeps } from "./useMainLayout";

export interface MainLayoutDeps extends LayoutDeps {
  floatingChatOpen(conversationId: string): Promise<unknown>;
  cliUpdateApply(): Promise<unknown>;
}

export const liveMainLayoutDeps: MainLayoutDeps = {
  threadsList: () => commands.chatThreadsList(),
  // A conversation with no messages and no turn under way can be reused for a new chat.
  isBlank: (id) => {
    const state = conversationStore.getState();
    return (state.messages[id]?.length ?? 0) === 0 && state.pending[id] === undefined;
  },
  newId: () => crypto.randomUUID(),
  now: () => Date.now(),
  floatingChatOpen: (conversationId) => commands.floatingChatOpen({ conversationId }),
  cliUpdateApply: () => commands.cliUpdateApply(),
};

export interface MainLayoutProps {
  bootstrap: Pick<Bootstrap, "cliStale" | "cliPin" | "refresh">;
  deps?: MainLayoutDeps;
}

export function MainLayout({ bootstrap, deps = liveMainLayoutDeps }: MainLayoutProps) {
  const [layout, actions] = useMainLayout(deps);
  const sidebar = useRef<HTMLElement | null>(null);
  const dockWidth = useDockWidth((s) => s.width);
  const dockTab = useDockWidth((s) => s.tab);
  useDockWidthProperty(layout.dockOpen, dockWidth);
  const { refresh } = bootstrap;
  // The sidebar's account row shows whose window this is from the window's profile.
  const profile = useProfile((s) => s.profile);
  const fetching = useProfile((s) => s.isFetching);

  const openDock = (tab: DockTab) => {
    dockWidthStore.getState().setTab(tab);
    actions.setDockOpen(true);
  };

  const retryUpdate = async () => {
    try {
      await deps.cliUpdateApply();
    } catch (error) {
      reportAppError(error);
      return;
    }
    refresh();
  };

  const pane = mainPane(layout);
  return (
    <div className="chat">
      <ThreadsSidebar
        ref={sidebar}
        activeId={layout.activeId}
        onSelect={actions.onSelect}
        onNewChat={actions.onNewChat}
        onDeleted={actions.onDeleted}
        onOptimisticAbsorbed={actions.onOptimisticAbsorbed}
        onOptimisticTitle={actions.onOptimisticTitle}
        onModeChange={actions.onModeChange}
        onOpenBridge={() => actions.onCenter("bridge")}
        onOpenDock={openDock}
        refreshKey={layout.refreshKey}
        hiddenIds={layout.ephemeralId === null ? [] : [layout.ephemeralId]}
        optimisticEntries={layout.optimistic}
        titledOptimisticIds={layout.titledOptimisticIds}
        mode={layout.mode}
        center={layout.center}
        dockOpen={layout.dockOpen}
        dockTab={dockTab}
        account={{ profile, fetching, fetchProfile: profileStore.getState().fetchProfile }}
      />
      <div className="chat__right">
        <Header
          actions={<HeaderActions />}
          trailing={
            pane.kind === "conversation" && (
              <button
                type="button"
                className="chat__float-btn"
                title="Floating chat"
                aria-label="Floating chat"
                onClick={() => void deps.floatingChatOpen(pane.id).catch(reportAppError)}
              >
                <WindowIcon />
              </button>
            )
          }
        />
        {bootstrap.cliStale && <CliStaleBanner cliPin={bootstrap.cliPin} onRetry={retryUpdate} />}
        <div className="chat__row">
          <main className={`chat__main${layout.center === "bridge" ? " chat__main--agent" : ""}`}>
            {pane.kind === "bridge" && <BridgePanel />}
            {pane.kind === "conversation" && (
              <ChatController
                key={pane.id}
                conversationId={pane.id}
                isFirstOpen={pane.isFirstOpen}
                isEphemeral={pane.isEphemeral}
                onActivity={actions.onActivity}
              />
            )}
          </main>
          {layout.dockOpen && <Dock sidebar={sidebar} onClose={() => actions.setDockOpen(false)} />}
        </div>
      </div>
    </div>
  );
}
