import { memo, useState } from "react";

import type { SyncFolderView } from "../backend/records";
import { useI18n } from "../i18n";
import { FolderIcon, PauseIcon, PlayIcon, TrashIcon } from "../ui/panel_icons";
import { Badge, Button } from "../ui/primitives";
import { useSync, type SyncProgress, type SyncStore } from "./sync_store";

export interface FolderRowProps {
  folder: SyncFolderView;
  store: SyncStore;
  onToggle(folder: SyncFolderView): void;
  onRemove(folder: SyncFolderView): void;
}

function progressLine(progress: SyncProgress | undefined, t: (key: string) => string): string | null {
  if (!progress || progress.phase === "idle") return null;
  if (progress.phase === "scanning") return t("sync.scanning");
  return `${t(progress.phase === "pulling" ? "sync.pulling" : "sync.pushing")} ${progress.current}`;
}

// A row reads only its own folder's progress, so a "sync:progress" event redraws the one
// row it names and leaves the list and the other rows alone.
function FolderRowView({ folder, store, onToggle, onRemove }: FolderRowProps) {
  const { t } = useI18n();
  const line = progressLine(
    useSync(store, (s) => s.progress[folder.id]),
    t,
  );
  const [errorsShown, setErrorsShown] = useState(false);
  const errorList = folder.errors.map((e) => `${e.rel_path}: ${e.error}`).join("\n");
  const toggleLabel = t(folder.enabled ? "sync.pause" : "sync.resume");
  return (
    <li className="sync__row" data-folder-id={folder.id}>
      <span className="sync__icon">
        <FolderIcon />
      </span>
      <div className="sync__main">
        <div className="sync__badges">
          <Badge tone={folder.enabled ? "success" : "neutral"}>{t(folder.enabled ? "sync.on" : "sync.off")}</Badge>
          {folder.errored > 0 && (
            <button type="button" className="sync__errors-toggle" title={errorList} aria-expanded={errorsShown} onClick={() => setErrorsShown((shown) => !shown)}>
              <Badge tone="warning">{`${folder.errored} ${t("sync.errors")}`}</Badge>
            </button>
          )}
          <Badge>{`${folder.synced}/${folder.total} ${t("sync.files")}`}</Badge>
        </div>
        <code className="sync__path" title={folder.path}>
          {folder.path}
        </code>
        {errorsShown && folder.errors.length > 0 && (
          <ul className="sync__errors">
            {folder.errors.map((e) => (
              <li key={e.rel_path}>
                <code>{e.rel_path}</code> {e.error}
              </li>
            ))}
          </ul>
        )}
        {line !== null && (
          <div className="sync__progress" role="status">
            {line}
          </div>
        )}
      </div>
      <div className="sync__actions">
        <Button variant="ghost" size="icon" title={toggleLabel} aria-label={toggleLabel} onClick={() => onToggle(folder)}>
          {folder.enabled ? <PauseIcon /> : <PlayIcon />}
        </Button>
        <Button variant="ghost" size="icon" title={t("sync.remove")} aria-label={t("sync.remove")} onClick={() => onRemove(folder)}>
          <TrashIcon />
        </Button>
      </div>
    </li>
  );
}

export const FolderRow = memo(FolderRowView);
