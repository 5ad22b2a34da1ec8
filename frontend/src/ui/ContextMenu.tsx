import { useCallback, useEffect, useRef, useState } from "react";

import { useI18n } from "../i18n";
import { pagePlatform } from "../shell/page_platform";
import type { ClipboardService } from "./clipboard";
import { classifyRightClick, placeMenu, replaceInputText, splice, type MenuRequest, type MenuScope } from "./context_menu";
import { CheckIcon } from "./icons";
import { pageClipboard } from "./page_clipboard";

export const kCloseAfterCopyMs = 700;

export interface ContextMenuProps extends MenuScope {
  clipboard?: ClipboardService;
  openUrl?: (url: string) => Promise<unknown>;
}

// The chat screen's right-click menu: links in the messages, the composer, and selected
// message text.
export function ContextMenu({ clipboard = pageClipboard, openUrl = (url) => pagePlatform.openUrl(url), ...scope }: ContextMenuProps) {
  const { t } = useI18n();
  const [request, setRequest] = useState<MenuRequest | null>(null);
  const [copied, setCopied] = useState(false);
  const menu = useRef<HTMLDivElement | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const scopeRef = useRef(scope);
  useEffect(() => {
    scopeRef.current = scope;
  });

  const close = useCallback(() => {
    clearTimeout(closeTimer.current);
    setRequest(null);
    setCopied(false);
  }, []);
  const closeSoon = () => {
    clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(close, kCloseAfterCopyMs);
  };

  useEffect(() => {
    const onContextMenu = (event: MouseEvent) => {
      const selection = window.getSelection()?.toString() ?? "";
      const found = classifyRightClick(event.target, { x: event.clientX, y: event.clientY }, selection, scopeRef.current);
      if (!found) return;
      event.preventDefault();
      clearTimeout(closeTimer.current);
      setCopied(false);
      setRequest(found);
    };
    document.addEventListener("contextmenu", onContextMenu, true);
    return () => {
      document.removeEventListener("contextmenu", onContextMenu, true);
      clearTimeout(closeTimer.current);
    };
  }, []);

  useEffect(() => {
    if (request === null) return;
    const onDown = (event: MouseEvent) => {
      if (!menu.current?.contains(event.target as Node)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") close();
    };
    document.addEventListener("mousedown", onDown, true);
    document.addEventListener("keydown", onKey);
    document.addEventListener("scroll", close, true);
    window.addEventListener("blur", close);
    return () => {
      document.removeEventListener("mousedown", onDown, true);
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("scroll", close, true);
      window.removeEventListener("blur", close);
    };
  }, [request, close]);

  if (request === null) return null;

  const copy = async (text: string) => {
    const result = await clipboard.writeText(text);
    setCopied(result.ok);
    closeSoon();
    return result.ok;
  };

  const items = () => {
    if (request.kind === "link") {
      return (
        <>
          <MenuItem
            label={t("linkCtx.openInBrowser")}
            onClick={() => {
              close();
              void openUrl(request.url).catch(() => {});
            }}
          />
          <MenuItem label={copied ? t("linkCtx.copied") : t("linkCtx.copyLink")} marked={copied} onClick={() => void copy(request.url)} />
        </>
      );
    }
    if (request.kind === "text") {
      return <MenuItem label={copied ? t("ctxMenu.copied") : t("ctxMenu.copy")} marked={copied} onClick={() => void copy(request.selected)} />;
    }
    const { input, selected, start, end } = request;
    const none = selected === "";
    const cut = async () => {
      if (await copy(selected)) replaceInputText(input, splice(input.value, start, end, ""));
    };
    const paste = async () => {
      const text = await clipboard.readText();
      if (text !== "") replaceInputText(input, splice(input.value, start, end, text));
      close();
    };
    return (
      <>
        <MenuItem label={t("ctxMenu.cut")} disabled={none} onClick={() => void cut()} />
        <MenuItem label={copied ? t("ctxMenu.copied") : t("ctxMenu.copy")} marked={copied} disabled={none} onClick={() => void copy(selected)} />
        <MenuItem label={t("ctxMenu.paste")} onClick={() => void paste()} />
      </>
    );
  };

  const at = placeMenu(request.at, { width: window.innerWidth, height: window.innerHeight });
  return (
    <div ref={menu} className="context-menu" role="menu" style={{ left: at.x, top: at.y }}>
      {items()}
    </div>
  );
}

function MenuItem({ label, onClick, disabled = false, marked = false }: { label: string; onClick: () => void; disabled?: boolean; marked?: boolean }) {
  return (
    <button type="button" role="menuitem" className="context-menu__item" disabled={disabled} onClick={onClick}>
      {marked && <CheckIcon size={14} />}
      {label}
    </button>
  );
}
