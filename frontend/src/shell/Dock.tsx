import { useEffect, useRef, useState, type RefObject } from "react";

import { ControlledBrowserPanel } from "../browser/ControlledBrowserPanel";
import { useI18n } from "../i18n";
import { FolderSyncPanel } from "../sync/FolderSyncPanel";
import { CloseIcon } from "../ui/icons";
import { Button } from "../ui/primitives";
import { dockWidthStore, useDockWidth, type DockTab } from "./dock_width_store";
import { dragDockWidth } from "./layout_state";

const kTabs: readonly { tab: DockTab; labelKey: string }[] = [
  { tab: "files", labelKey: "nav.sync" },
  { tab: "browser", labelKey: "nav.browser" },
];

export interface DockProps {
  onClose: () => void;
  // The sidebar, whose width the dock leaves alone when it grows.
  sidebar: RefObject<HTMLElement | null>;
  store?: typeof dockWidthStore;
}

export function Dock({ onClose, sidebar, store = dockWidthStore }: DockProps) {
  const { t } = useI18n();
  const tab = useDockWidth((s) => s.tab, store);
  const width = useDockWidth((s) => s.width, store);
  const [dragging, setDragging] = useState(false);
  const dock = useRef<HTMLElement | null>(null);

  useEffect(() => {
    if (!dragging) return;
    const onMove = (event: MouseEvent) => {
      const right = dock.current?.getBoundingClientRect().right ?? window.innerWidth;
      const sidebarWidth = sidebar.current?.getBoundingClientRect().width ?? 0;
      store.getState().setWidth(dragDockWidth(right, sidebarWidth, event.clientX));
    };
    const onUp = () => setDragging(false);
    document.addEventListener("mousemove", onMove);
    document.addEventListener("mouseup", onUp);
    return () => {
      document.removeEventListener("mousemove", onMove);
      document.removeEventListener("mouseup", onUp);
    };
  }, [dragging, sidebar, store]);

  return (
    <aside className="chat__dock" ref={dock} style={{ width }}>
      <div
        className="chat__dock-handle"
        role="separator"
        aria-orientation="vertical"
        aria-label="Resize dock"
        data-dragging={dragging ? "" : undefined}
        onMouseDown={(event) => {
          event.preventDefault();
          setDragging(true);
        }}
      />
      <div className="chat__dock-bar">
        {kTabs.map(({ tab: value, labelKey }) => (
          <button
            key={value}
            type="button"
            className={`chat__dock-tab${value === tab ? " is-active" : ""}`}
            aria-current={value === tab ? "page" : undefined}
            onClick={() => store.getState().setTab(value)}
          >
            {t(labelKey)}
          </button>
        ))}
        <Button variant="ghost" size="icon" title={t("account.close")} aria-label={t("account.close")} onClick={onClose}>
          <CloseIcon />
        </Button>
      </div>
      <div className="chat__dock-body">
        {tab === "files" ? <FolderSyncPanel /> : <ControlledBrowserPanel />}
      </div>
    </aside>
  );
}
