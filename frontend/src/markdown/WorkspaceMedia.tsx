import { useCallback, useEffect, useRef, useState } from "react";

import { useI18n } from "../i18n";
import { fileName, mediaKind, normaliseMediaPath } from "../links/media_path";
import { revealBidiControls } from "../ui/bidi";
import { DownloadIcon } from "../ui/icons";
import { BrokenImageGlyph, ChevronGlyph, KindGlyph, ReloadGlyph } from "./media_icons";
import { useMarkdownServices } from "./media_services";

export interface WorkspaceMediaProps {
  path: string;
  alt: string;
}

type Load = { state: "idle" } | { state: "loading" } | { state: "failed" } | { state: "shown"; url: string };

// An image, video or audio file of the agent's workspace, fetched through the backend
// as a data URL and shown inline.
export function WorkspaceMedia({ path: written, alt }: WorkspaceMediaProps) {
  const { t } = useI18n();
  const services = useMarkdownServices();
  const path = normaliseMediaPath(written);
  const kind = mediaKind(path);
  const name = revealBidiControls(fileName(path));
  const [expanded, setExpanded] = useState(true);
  const [load, setLoad] = useState<Load>({ state: "idle" });
  const [lightbox, setLightbox] = useState(false);
  // Each load takes a number; only the newest may show its answer.
  const generation = useRef(0);

  const fetchMedia = useCallback(
    (bustCache: boolean) => {
      const mine = (generation.current += 1);
      setLoad({ state: "loading" });
      services.dataUrl(path, bustCache).then(
        (url) => {
          if (mine !== generation.current) return;
          // Only inline content may become a source in the app's own page.
          if (!url.startsWith("data:")) {
            setLoad({ state: "failed" });
            return;
          }
          services.cache.set(path, url);
          setLoad({ state: "shown", url });
        },
        () => {
          if (mine === generation.current) setLoad({ state: "failed" });
        },
      );
    },
    [path, services],
  );

  useEffect(() => {
    if (!expanded) return;
    const cached = services.cache.get(path);
    if (cached !== undefined) {
      generation.current += 1;
      setLoad({ state: "shown", url: cached });
    } else {
      fetchMedia(false);
    }
  }, [expanded, path, services, fetchMedia]);

  // A block that goes away voids its pending load.
  useEffect(
    () => () => {
      generation.current += 1;
    },
    [],
  );

  const reload = () => {
    services.cache.delete(path);
    fetchMedia(true);
  };

  const download = () => {
    services
      .download(path)
      .then((local) => services.openLocalFile(local))
      .catch(() => {});
  };

  const loading = load.state === "loading";
  return (
    <div className="md-media" data-kind={kind}>
      <div className="md-media__header">
        <button
          type="button"
          className="md-media__toggle"
          aria-expanded={expanded}
          aria-label={name}
          onClick={() => setExpanded((open) => !open)}
        >
          <span className="md-media__chevron" data-collapsed={!expanded || undefined}>
            <ChevronGlyph />
          </span>
          <KindGlyph kind={kind} />
        </button>
        <span className="md-media__name" title={revealBidiControls(path)}>
          {name}
        </span>
        <button
          type="button"
          className="md-media__action"
          title="Reload"
          aria-label="Reload"
          disabled={loading}
          data-spinning={loading || undefined}
          onClick={reload}
        >
          <ReloadGlyph />
        </button>
        <button type="button" className="md-media__action" title="Download" aria-label="Download" onClick={download}>
          <DownloadIcon size={14} />
        </button>
      </div>
      {expanded && (
        <div className="md-media__body">
          {load.state === "loading" && <span className="md-media__status">{t("app.loading")}</span>}
          {load.state === "failed" && (
            <span className="md-media__status md-media__status--failed">
              <BrokenImageGlyph /> {name}
            </span>
          )}
          {load.state === "shown" && kind === "image" && (
            <img className="md-media__image" src={load.url} alt={alt} loading="lazy" onClick={() => setLightbox(true)} />
          )}
          {load.state === "shown" && kind === "video" && <video className="md-media__player" src={load.url} controls preload="auto" />}
          {load.state === "shown" && kind === "audio" && <audio className="md-media__player" src={load.url} controls preload="auto" />}
        </div>
      )}
      {lightbox && load.state === "shown" && (
        <div className="md-lightbox" role="presentation" onClick={() => setLightbox(false)}>
          <img src={load.url} alt={alt} />
        </div>
      )}
    </div>
  );
}
