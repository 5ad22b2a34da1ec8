import { useEffect, useRef, useState } from "react";

import { useI18n } from "../i18n";
import { quoteMenuAt } from "./quote_menu";

export interface QuoteMenuProps {
  // The thread whose selected text can be quoted.
  thread: string;
  onQuote: (text: string) => void;
}

interface Shown {
  left: number;
  top: number;
  text: string;
}

// A small menu over text selected in the thread, offering to quote it in the composer.
export function QuoteMenu({ thread, onQuote }: QuoteMenuProps) {
  const { t } = useI18n();
  const [shown, setShown] = useState<Shown | null>(null);
  const menu = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    const onUp = (event: MouseEvent) => {
      const target = event.target as Element | null;
      if (menu.current?.contains(target)) return;
      if (!target?.closest?.(thread)) {
        setShown(null);
        return;
      }
      requestAnimationFrame(() => {
        const selection = window.getSelection();
        const text = selection?.toString() ?? "";
        if (!selection || selection.isCollapsed || text.trim() === "" || selection.rangeCount === 0) {
          setShown(null);
          return;
        }
        const at = quoteMenuAt(selection.getRangeAt(0).getBoundingClientRect(), window.innerWidth);
        setShown(at ? { ...at, text } : null);
      });
    };
    const onSelection = () => {
      const selection = window.getSelection();
      if (!selection || selection.isCollapsed || selection.toString().trim() === "") setShown(null);
    };
    document.addEventListener("mouseup", onUp);
    document.addEventListener("selectionchange", onSelection);
    return () => {
      document.removeEventListener("mouseup", onUp);
      document.removeEventListener("selectionchange", onSelection);
    };
  }, [thread]);

  useEffect(() => {
    if (!shown) return;
    const hide = () => setShown(null);
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && hide();
    const onDown = (event: MouseEvent) => {
      if (!menu.current?.contains(event.target as Node)) hide();
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("mousedown", onDown);
    window.addEventListener("scroll", hide, true);
    window.addEventListener("blur", hide);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("mousedown", onDown);
      window.removeEventListener("scroll", hide, true);
      window.removeEventListener("blur", hide);
    };
  }, [shown]);

  if (!shown) return null;
  return (
    <div className="quote-menu" ref={menu} style={{ left: shown.left, top: shown.top }}>
      <button
        type="button"
        onClick={() => {
          onQuote(shown.text);
          setShown(null);
          window.getSelection()?.removeAllRanges();
        }}
      >
        {t("ctxMenu.addToChat")}
      </button>
    </div>
  );
}
