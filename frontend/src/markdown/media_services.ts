import { createContext, useContext } from "react";

import { commands } from "../backend/commands";
import { mediaCache, type MediaCache } from "./media_cache";

// What a reply's media and local-file links need of the backend. Opening a local path
// is the backend's decision: it opens only files inside the app's cache and transfer
// folders and reveals anything else.
export interface MarkdownServices {
  dataUrl(workspacePath: string, bustCache: boolean): Promise<string>;
  download(workspacePath: string): Promise<string>;
  openLocalFile(path: string): Promise<unknown>;
  cache: MediaCache;
}

export const liveMarkdownServices: MarkdownServices = {
  dataUrl: (workspacePath, bustCache) => commands.chatWorkspaceFileDataUrl({ workspacePath, bustCache }),
  download: (workspacePath) => commands.chatDownloadWorkspaceFile({ workspacePath }),
  openLocalFile: (path) => commands.chatOpenLocalFile({ path }),
  cache: mediaCache,
};

export const MarkdownServicesContext = createContext<MarkdownServices>(liveMarkdownServices);

export const useMarkdownServices = (): MarkdownServices => useContext(MarkdownServicesContext);
