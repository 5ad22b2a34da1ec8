import { useEffect, useState } from "react";

import { ChatController } from "../chat/turn/ChatController";
import { useI18n } from "../i18n";
import { BrandMark } from "../ui/BrandMark";
import { CloseIcon } from "../ui/icons";
import { floatingConversationId, logicalSize, readFloatingSize, storeFloatingSize } from "./floating_size";
import { pagePlatform, type PagePlatform } from "./page_platform";

export interface FloatingChatProps {
  hash?: string;
  platform?: PagePlatform;
  storage?: Storage;
}

// One conversation in a small window of its own, with a drag bar and a close button
// drawn by the page.
export function FloatingChat({ hash = window.location.hash, platform = pagePlatform, storage = window.localStorage }: FloatingChatProps) {
  const { t } = useI18n();
  const [conversationId] = useState(() => floatingConversationId(hash));

  useEffect(() => {
    const size = readFloatingSize(storage);
    if (size) platform.setSize({ width: size.w, height: size.h }).catch(() => {});
  }, [platform, storage]);

  const close = async () => {
    try {
      // The platform reports sizes in logical pixels already.
      const inner = await platform.innerSize();
      const size = logicalSize(inner.width, inner.height, 1);
      if (size) storeFloatingSize(storage, size);
    } catch {
      // The size is a convenience; the window closes regardless.
    }
    await platform.closeWindow().catch(() => {});
  };

  if (conversationId === null) {
    return <div className="floating-chat floating-chat--loading">{t("app.loading")}</div>;
  }

  return (
    <div className="floating-chat">
      <div
        className="floating-chat__dragbar"
        onMouseDown={(event) => {
          if (event.button !== 0 || (event.target as HTMLElement).closest(".floating-chat__close")) return;
          platform.startDragging().catch(() => {});
        }}
      >
        <BrandMark size={16} />
        <span className="floating-chat__title">{t("app.title")}</span>
        <button type="button" className="floating-chat__close" aria-label="Close" onClick={() => void close()}>
          <CloseIcon size={14} />
        </button>
      </div>
      <div className="floating-chat__body">
        <ChatController key={conversationId} conversationId={conversationId} isFirstOpen={false} />
      </div>
    </div>
  );
}
