import { useEffect, useLayoutEffect, useRef, useState } from "react";

import { useI18n } from "../i18n";

export const kMenuMargin = 8;

export interface ThreadMenuProps {
  x: number;
  y: number;
  pinned: boolean;
  onPin(): void;
  onRename(): void;
  onDelete(): void;
  onClose(): void;
}

// Kept inside the window: moved left of its anchor or up from the bottom when needed.
export function placeMenu(x: number, y: number, width: number, height: number, windowWidth: number, windowHeight: number) {
  const left = x + width > windowWidth - kMenuMargin ? Math.max(kMenuMargin, x - width) : x;
  const top = y + height > windowHeight - kMenuMargin ? Math.max(kMenuMargin, windowHeight - kMenuMargin - height) : y;
  return { left, top };
}

export function ThreadMenu({ x, y, pinned, onPin, onRename, onDelete, onClose }: ThreadMenuProps) {
  const { t } = useI18n();
  const menu = useRef<HTMLDivElement | null>(null);
  const [place, setPlace] = useState({ left: x, top: y });

  useLayoutEffect(() => {
    const rect = menu.current?.getBoundingClientRect();
    setPlace(placeMenu(x, y, rect?.width ?? 0, rect?.height ?? 0, window.innerWidth, window.innerHeight));
  }, [x, y]);

  useEffect(() => {
    // A press on a "more" button is that button's own toggle.
    const onDown = (event: MouseEvent) => {
      const target = event.target;
      if (!(target instanceof Node) || menu.current?.contains(target)) return;
      if (target instanceof Element && target.closest(".thread-row__more")) return;
      onClose();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [onClose]);

  const choose = (action: () => void) => () => {
    onClose();
    action();
  };
  return (
    <div ref={menu} className="thread-menu" role="menu" style={{ left: place.left, top: place.top }}>
      <button type="button" role="menuitem" className="thread-menu__item" onClick={choose(onPin)}>
        {pinned ? t("conv.unpin") : t("conv.pinToTop")}
      </button>
      <button type="button" role="menuitem" className="thread-menu__item" onClick={choose(onRename)}>
        {t("conv.rename")}
      </button>
      <button type="button" role="menuitem" className="thread-menu__item thread-menu__item--danger" onClick={choose(onDelete)}>
        {t("conv.delete")}
      </button>
    </div>
  );
}
