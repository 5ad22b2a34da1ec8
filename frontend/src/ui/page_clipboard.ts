import { commands } from "../backend/commands";
import { createClipboard, type ClipboardService } from "./clipboard";

// The page's clipboard service: the backend's system clipboard, the page's own as the
// fallback.
export const pageClipboard: ClipboardService = createClipboard({
  backendWrite: (text) => commands.clipboardWrite({ text }),
  backendRead: async () => {
    const text: unknown = await commands.clipboardRead();
    return typeof text === "string" ? text : "";
  },
  pageClipboard: () => (typeof navigator === "undefined" ? undefined : navigator.clipboard),
});
