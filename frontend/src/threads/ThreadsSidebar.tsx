import { useCallback, useEffect, useMemo, useState, type Ref } from "react";

import { useI18n } from "../i18n";
import { useLinkViewer } from "../links/link_viewer_store";
import type { DockTab } from "../shell/dock_width_store";
import type { CenterView, OptimisticEntry, SidebarMode } from "../shell/layout_state";
import { BrandMark, WordMark } from "../ui/BrandMark";
import { PlusIcon } from "../ui/icons";
import { Button, Segmented } from "../ui/primitives";
import { AccountMenu, type AccountMenuProps } from "./AccountMenu";
import { ChatSearchDialog } from "./ChatSearchDialog";
import { groupHeading, groupThreads } from "./group_threads";
import { sidebarDragWidth, sidebarWidthStore, useSidebarWidth } from "./sidebar_width_store";
import { PanelGlyph, SearchGlyph } from "./thread_icons";
import { buildRows } from "./thread_rows";
import { liveThreadsDeps, type ThreadsDeps } from "./threads_deps";
import { ThreadMenu } from "./ThreadMenu";
import { ThreadRowView } from "./ThreadRowView";
import { useThreadList } from "./useThreadList";
import "./threads.css";

export const kRecentInSearch = 10;
const kPlaceholderBars = [
  [72, 88, 60, 76],
  [84, 56, 68],
];

export interface ThreadsSidebarProps {
  activeId: string | null;
  onSelect(id: string): void;
  onNewChat(): void;
  onDeleted(id: string): void;
  onOptimisticAbsorbed(id: string): void;
  onOptimisticTitle(id: string, title: string): void;
  onModeChange(mode: SidebarMode): void;
  onOpenBridge(): void;
  onOpenDock(tab: DockTab): void;
  refreshKey: number;
  hiddenIds: readonly string[];
  optimisticEntries: readonly OptimisticEntry[];
  titledOptimisticIds: readonly string[];
  mode: SidebarMode;
  center: CenterView;
  dockOpen: boolean;
  dockTab: DockTab;
  deps?: ThreadsDeps;
  account?: AccountMenuProps;
  ref?: Ref<HTMLElement>;
}

interface MenuAt {
  id: string;
  x: number;
  y: number;
}

export function ThreadsSidebar(props: ThreadsSidebarProps) {
  const { deps = liveThreadsDeps, onDeleted } = props;
  const { t } = useI18n();
  const { list, loaded, reload } = useThreadList({
    deps,
    refreshKey: props.refreshKey,
    optimistic: props.optimisticEntries,
    onOptimisticAbsorbed: props.onOptimisticAbsorbed,
    onOptimisticTitle: props.onOptimisticTitle,
  });
  const width = useSidebarWidth((s) => s.width);
  const collapsed = useSidebarWidth((s) => s.collapsed);
  const viewerOpen = useLinkViewer((s) => s.isOpen);
  const viewerWidth = useLinkViewer((s) => s.panelWidth);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [confirmId, setConfirmId] = useState<string | null>(null);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const [searchOpen, setSearchOpen] = useState(false);
  const [dragging, setDragging] = useState(false);

  // The style sheet reads the sidebar's width from the root while it is mounted.
  useEffect(() => {
    const root = document.documentElement;
    root.style.setProperty("--sidebar-width", collapsed ? "0px" : `${width}px`);
    root.classList.toggle("sidebar-collapsed", collapsed);
  }, [collapsed, width]);
  useEffect(
    () => () => {
      document.documentElement.style.removeProperty("--sidebar-width");
      document.documentElement.classList.remove("sidebar-collapsed");
    },
    [],
  );

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.metaKey || event.ctrlKey) && event.key.toLowerCase() === "k") {
        event.preventDefault();
        setSearchOpen(true);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  useEffect(() => {
    if (!dragging) return;
    const move = (event: MouseEvent) =>
      sidebarWidthStore.getState().setWidth(sidebarDragWidth(event.clientX, window.innerWidth, viewerOpen ? viewerWidth : 0));
    const up = () => setDragging(false);
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
  }, [dragging, viewerOpen, viewerWidth]);

  const groups = useMemo(
    () =>
      groupThreads(
        buildRows(list, { optimistic: props.optimisticEntries, titledOptimisticIds: props.titledOptimisticIds, hiddenIds: props.hiddenIds }),
        deps.now(),
      ),
    [list, props.optimisticEntries, props.titledOptimisticIds, props.hiddenIds, deps],
  );

  // Every change ends with a reload, so the list shows what the service holds.
  const pin = async (id: string, pinned: boolean) => {
    await deps.pin(id, pinned).catch((error: unknown) => deps.debug("pin failed:", error));
    await reload();
  };
  const rename = async (id: string, text: string) => {
    setEditingId(null);
    const title = text.trim();
    if (title === "") return;
    await deps.rename(id, title).catch((error: unknown) => deps.debug("rename failed:", error));
    await reload();
  };
  const remove = async (id: string) => {
    setConfirmId(null);
    await deps.remove(id).catch((error: unknown) => deps.debug("delete failed:", error));
    await reload();
    onDeleted(id);
  };

  const closeMenu = useCallback(() => setMenu(null), []);
  const closeSearch = useCallback(() => setSearchOpen(false), []);
  const menuRow = menu ? list.find((thread) => thread.id === menu.id) : undefined;
  const recent = useMemo(() => list.slice(0, kRecentInSearch).map(({ id, title }) => ({ id, title })), [list]);

  return (
    <nav ref={props.ref} className="threads" data-collapsed={collapsed || undefined} style={{ width: collapsed ? undefined : width }}>
      <div className="threads__top" data-drag-region="">
        <button
          type="button"
          className="threads__toggle"
          aria-label={collapsed ? t("conv.expand") : t("conv.collapse")}
          title={collapsed ? t("conv.expand") : t("conv.collapse")}
          onClick={() => sidebarWidthStore.getState().toggleCollapsed()}
        >
          <PanelGlyph />
        </button>
      </div>
      <div className="threads__brand">{collapsed ? <BrandMark size={25} /> : <WordMark height={18} />}</div>
      {!collapsed && (
        <>
          <Segmented<SidebarMode>
            label={t("nav.chat")}
            full
            value={props.mode}
            onChange={props.onModeChange}
            items={[
              { value: "chat", label: "Chat" },
              { value: "agent", label: "Agent" },
            ]}
          />
          <div className="threads__actions">
            {props.mode === "chat" ? (
              <>
                <Button variant="ghost" onClick={props.onNewChat}>
                  <PlusIcon size={14} /> {t("conv.new")}
                </Button>
                <Button variant="ghost" onClick={() => setSearchOpen(true)}>
                  <SearchGlyph /> {t("conv.search")} <kbd className="threads__kbd">Ctrl+K</kbd>
                </Button>
              </>
            ) : (
              <>
                <Button variant="ghost" data-active={props.center === "bridge" || undefined} onClick={props.onOpenBridge}>
                  {t("nav.agentShell")}
                </Button>
                <Button variant="ghost" data-active={(props.dockOpen && props.dockTab === "browser") || undefined} onClick={() => props.onOpenDock("browser")}>
                  {t("nav.browser")}
                </Button>
                <Button variant="ghost" data-active={(props.dockOpen && props.dockTab === "files") || undefined} onClick={() => props.onOpenDock("files")}>
                  {t("nav.sync")}
                </Button>
              </>
            )}
          </div>
          <div className="threads__list">
            {!loaded
              ? kPlaceholderBars.map((bars, g) => (
                  <div key={g} className="threads__group" aria-hidden="true">
                    {bars.map((w, i) => (
                      <span key={i} className="skeleton__line threads__bar" style={{ width: `${w}%` }} />
                    ))}
                  </div>
                ))
              : groups.map((group) => (
                  <section key={group.key} className="threads__group">
                    <h3 className="threads__heading">{groupHeading(group.key, t)}</h3>
                    {group.rows.map((row) => (
                      <ThreadRowView
                        key={row.id}
                        row={row}
                        current={row.id === props.activeId}
                        editing={row.id === editingId}
                        confirming={row.id === confirmId}
                        onSelect={props.onSelect}
                        onMore={(id, anchor) => setMenu((open) => (open?.id === id ? null : { id, x: anchor.right, y: anchor.top }))}
                        onRename={(id, text) => void rename(id, text)}
                        onEndEdit={() => setEditingId(null)}
                        onConfirmDelete={(id) => void remove(id)}
                        onCancelDelete={() => setConfirmId(null)}
                      />
                    ))}
                  </section>
                ))}
          </div>
        </>
      )}
      <AccountMenu {...props.account} />
      {menu && (
        <ThreadMenu
          x={menu.x}
          y={menu.y}
          pinned={menuRow?.is_pinned ?? false}
          onClose={closeMenu}
          onPin={() => void pin(menu.id, !(menuRow?.is_pinned ?? false))}
          onRename={() => {
            setConfirmId(null);
            setEditingId(menu.id);
          }}
          onDelete={() => setConfirmId(menu.id)}
        />
      )}
      <ChatSearchDialog
        open={searchOpen}
        recent={recent}
        search={deps.search}
        now={deps.now}
        onClose={closeSearch}
        onSelect={props.onSelect}
        onNewChat={props.onNewChat}
      />
      {!collapsed && (
        <div
          className="threads__resize"
          role="separator"
          aria-orientation="vertical"
          aria-label="Resize sidebar"
          onMouseDown={(event) => {
            event.preventDefault();
            setDragging(true);
          }}
        />
      )}
    </nav>
  );
}
