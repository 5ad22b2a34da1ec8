import { BackendError, kNoBridge, type PageBridge } from "../backend/client";

// Child web views inside the calling window, through the platform's page operations.
// A child web view gets no command bridge: the outside pages it shows reach nothing of
// the backend.

export interface ViewArea {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface ChildWebViews {
  create(label: string, area: ViewArea, url: string): Promise<void>;
  setPosition(label: string, x: number, y: number): Promise<void>;
  setSize(label: string, width: number, height: number): Promise<void>;
  close(label: string): Promise<void>;
  // Calls `handler` with each address the page of a child view of this window comes to
  // have (redirects and locations its scripts set included); answers the way to stop.
  onLocation(handler: (label: string, url: string) => void): () => void;
}

export const kLocationEvent = "webview:location";

export const kLinkViewerLabel = "link-viewer-webview";

export function createChildWebViews(bridge: () => PageBridge | undefined = () => window.__kestrelon): ChildWebViews {
  const call = async (operation: string, args: Record<string, unknown>) => {
    const channel = bridge();
    if (!channel) throw new BackendError(operation, kNoBridge);
    try {
      await channel.invoke(`plugin:${operation}`, args);
    } catch (detail) {
      throw new BackendError(operation, detail);
    }
  };
  return {
    create: (label, area, url) =>
      call("webview|create", { label, url, ...area, dragDropEnabled: false, acceptFirstMouse: false }),
    setPosition: (label, x, y) => call("webview|set_position", { label, x, y }),
    setSize: (label, width, height) => call("webview|set_size", { label, width, height }),
    close: (label) => call("webview|close", { label }),
    onLocation(handler) {
      const channel = bridge();
      if (!channel) return () => {};
      let stopped = false;
      let stop: (() => void) | null = null;
      channel
        .listen(kLocationEvent, ({ payload }) => {
          const { label, url } = (payload ?? {}) as { label?: unknown; url?: unknown };
          if (typeof label === "string" && typeof url === "string") handler(label, url);
        })
        .then(
          (unlisten) => {
            if (stopped) unlisten();
            else stop = unlisten;
          },
          () => {},
        );
      return () => {
        stopped = true;
        stop?.();
      };
    },
  };
}

export const childWebViews = createChildWebViews();
