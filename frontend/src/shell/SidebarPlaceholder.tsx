import type { Ref } from "react";

import { useI18n } from "../i18n";
import { Button, Segmented } from "../ui/primitives";
import type { DockTab } from "./dock_width_store";
import type { SidebarMode } from "./layout_state";
import { PlaceholderPane } from "./PlaceholderPane";

export interface SidebarPlaceholderProps {
  mode: SidebarMode;
  onModeChange: (mode: SidebarMode) => void;
  onNewChat: () => void;
  onOpenBridge: () => void;
  onOpenDock: (tab: DockTab) => void;
  ref?: Ref<HTMLElement>;
}

// Stands where the threads sidebar will: the navigation it offers works, the thread list
// itself is not there yet.
export function SidebarPlaceholder({ mode, onModeChange, onNewChat, onOpenBridge, onOpenDock, ref }: SidebarPlaceholderProps) {
  const { t } = useI18n();
  return (
    <nav className="sidebar" ref={ref}>
      <Segmented<SidebarMode>
        label={t("nav.chat")}
        full
        value={mode}
        onChange={onModeChange}
        items={[
          { value: "chat", label: t("nav.chat") },
          { value: "agent", label: t("nav.agentShell") },
        ]}
      />
      {mode === "chat" ? (
        <>
          <Button variant="secondary" onClick={onNewChat}>
            {t("conv.new")}
          </Button>
          <PlaceholderPane nameKey="conv.search" className="sidebar__list" />
        </>
      ) : (
        <div className="sidebar__agent">
          <Button variant="ghost" onClick={onOpenBridge}>
            {t("nav.agentShell")}
          </Button>
          <Button variant="ghost" onClick={() => onOpenDock("browser")}>
            {t("nav.browser")}
          </Button>
          <Button variant="ghost" onClick={() => onOpenDock("files")}>
            {t("nav.sync")}
          </Button>
        </div>
      )}
    </nav>
  );
}
