import { useEffect, useState } from "react";

import { commands } from "../backend/commands";
import type { WorkspaceFileRef } from "../backend/records";
import { mediaKind } from "../links/media_path";
import { mediaCache, type MediaCache } from "../markdown/media_cache";
import { revealBidiControls } from "../ui/bidi";
import { Spinner } from "../ui/primitives";
import { FileBlock } from "./FileBlock";

type OpenFile = (file: WorkspaceFileRef) => void;

export interface PreviewDeps {
  dataUrl(workspacePath: string): Promise<string>;
  cache: MediaCache;
}

// The page's media cache is shared with the Markdown view: a file shown in both loads once.
const liveDeps: PreviewDeps = {
  dataUrl: (workspacePath) => commands.chatWorkspaceFileDataUrl({ workspacePath, bustCache: false }),
  cache: mediaCache,
};

type Load = { state: "loading" } | { state: "ready"; url: string } | { state: "failed" };

function FilePreview({ file, onOpen, deps }: { file: WorkspaceFileRef; onOpen: OpenFile | undefined; deps: PreviewDeps }) {
  const kind = mediaKind(file.name);
  const path = file.workspace_path;
  const [load, setLoad] = useState<Load>(() => {
    const cached = path ? deps.cache.get(path) : undefined;
    return cached ? { state: "ready", url: cached } : { state: "loading" };
  });

  useEffect(() => {
    if (kind === "other" || !path || load.state !== "loading") return;
    let current = true;
    deps.dataUrl(path).then(
      (url) => {
        // A late answer still fills the cache for the next time this file is drawn.
        deps.cache.set(path, url);
        if (current) setLoad({ state: "ready", url });
      },
      () => {
        if (current) setLoad({ state: "failed" });
      },
    );
    return () => {
      current = false;
    };
  }, [kind, path, load.state, deps]);

  if (kind === "other" || !path || load.state === "failed") return <FileBlock file={file} onOpen={onOpen} />;
  if (load.state === "loading") {
    return (
      <div className="file-preview file-preview--loading">
        <Spinner size={14} />
        <span>{revealBidiControls(file.name)}</span>
      </div>
    );
  }
  if (kind === "image") {
    return <img className="file-preview file-preview--image" src={load.url} alt={revealBidiControls(file.name)} loading="lazy" onClick={() => onOpen?.(file)} />;
  }
  if (kind === "video") return <video className="file-preview" src={load.url} controls preload="metadata" />;
  return <audio className="file-preview" src={load.url} controls preload="metadata" />;
}

export function FilePreviews({ files, onOpen, deps = liveDeps }: { files: readonly WorkspaceFileRef[]; onOpen: OpenFile | undefined; deps?: PreviewDeps }) {
  return (
    <div className="file-previews">
      {files.map((file, index) => (
        <FilePreview key={`${file.workspace_path}-${index}`} file={file} onOpen={onOpen} deps={deps} />
      ))}
    </div>
  );
}
