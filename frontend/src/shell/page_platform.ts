import { BackendError, kNoBridge, type PageBridge } from "../backend/client";

// The web-view platform's own page operations ("plugin:<plugin>|<operation>"), which the
// command table does not list: opening a URL with the system and the calling window's
// size, drag and close. The capability decides which of them a window may use.

export interface WindowSize {
  width: number;
  height: number;
}

export interface PagePlatform {
  openUrl(url: string): Promise<void>;
  startDragging(): Promise<void>;
  closeWindow(): Promise<void>;
  innerSize(): Promise<WindowSize>;
  setSize(size: WindowSize): Promise<void>;
}

function isSize(value: unknown): value is WindowSize {
  if (typeof value !== "object" || value === null) return false;
  const { width, height } = value as Record<string, unknown>;
  return typeof width === "number" && typeof height === "number";
}

export function createPagePlatform(bridge: () => PageBridge | undefined = () => window.__kestrelon): PagePlatform {
  const call = async (operation: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    const channel = bridge();
    if (!channel) throw new BackendError(operation, kNoBridge);
    try {
      return await channel.invoke(`plugin:${operation}`, args);
    } catch (detail) {
      throw new BackendError(operation, detail);
    }
  };

  return {
    async openUrl(url) {
      await call("opener|open_url", { url });
    },
    async startDragging() {
      await call("window|start_dragging");
    },
    async closeWindow() {
      await call("window|close");
    },
    async innerSize() {
      const size = await call("window|inner_size");
      if (!isSize(size)) throw new BackendError("window|inner_size", size);
      return size;
    },
    async setSize(size) {
      await call("window|set_size", { width: size.width, height: size.height });
    },
  };
}

export const pagePlatform = createPagePlatform();
