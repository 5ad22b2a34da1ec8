import { useEffect, useState } from "react";

import { commands } from "../backend/commands";

export interface ImageThumbProps {
  path: string;
  alt?: string;
  onRemove?: () => void;
  removeLabel?: string;
  // Reads a local image through the backend; the page never opens local files itself.
  load?: (path: string) => Promise<string>;
}

const liveLoad = (path: string) => commands.imageDataUrl({ path });

export function thumbName(path: string): string {
  const last = path.slice(path.lastIndexOf("/") + 1);
  return last === "" ? path : last;
}

type Source = { state: "loading" } | { state: "ready"; url: string } | { state: "failed" };

export function ImageThumb({ path, alt, onRemove, removeLabel, load = liveLoad }: ImageThumbProps) {
  const [source, setSource] = useState<Source>({ state: "loading" });
  const name = thumbName(path);

  useEffect(() => {
    let current = true;
    setSource({ state: "loading" });
    load(path).then(
      (url) => current && setSource({ state: "ready", url }),
      () => current && setSource({ state: "failed" }),
    );
    return () => {
      current = false;
    };
  }, [path, load]);

  return (
    <span className="image-thumb" title={name}>
      {source.state === "failed" ? (
        <span className="image-thumb__broken" role="img" aria-label={name}>
          ⚠
        </span>
      ) : (
        <img className="image-thumb__img" src={source.state === "ready" ? source.url : undefined} alt={alt ?? name} />
      )}
      {onRemove && (
        <button type="button" className="image-thumb__remove" aria-label={removeLabel ?? "Remove"} onClick={onRemove}>
          ×
        </button>
      )}
    </span>
  );
}
