import { useCallback, useEffect, useState } from "react";

import type { BackendClient } from "../backend/client";
import { backend } from "../backend/client";
import { commands } from "../backend/commands";
import { formatError } from "../backend/errors";
import { reportAppError, useBackendEvent } from "../backend/events";
import type { SyncFolderView } from "../backend/records";
import { useI18n } from "../i18n";
import { InfoIcon } from "../ui/panel_icons";
import { Button, Skeleton } from "../ui/primitives";
import { FolderRow } from "./FolderRow";
import { createSyncStore, useSync, type SyncApi } from "./sync_store";
import "./sync.css";

export interface FolderSyncPanelProps {
  api?: SyncApi;
  client?: BackendClient;
}

// The dock's "Files" tab: the folders kept in sync with the agent's workspace, their
// live progress, and adding one through the native folder dialog.
export function FolderSyncPanel({ api = commands, client = backend }: FolderSyncPanelProps) {
  const { t } = useI18n();
  const [store] = useState(() => createSyncStore(api));
  const folders = useSync(store, (s) => s.folders);
  const adding = useSync(store, (s) => s.adding);
  const addError = useSync(store, (s) => s.addError);
  const listError = useSync(store, (s) => s.listError);

  useEffect(() => {
    const timer = setTimeout(() => void store.getState().load(), 0);
    return () => clearTimeout(timer);
  }, [store]);
  useBackendEvent("sync:progress", (payload) => store.getState().applyProgress(payload), { client });

  const onToggle = useCallback(
    (folder: SyncFolderView) => void store.getState().setEnabled(folder.id, !folder.enabled).catch(reportAppError),
    [store],
  );
  const onRemove = useCallback((folder: SyncFolderView) => void store.getState().remove(folder.id).catch(reportAppError), [store]);

  return (
    <section className="sync" aria-labelledby="sync-title">
      <h3 id="sync-title" className="sync__title">
        {t("sync.title")}
      </h3>
      <p className="sync__hint">{t("sync.hint")}</p>
      <p className="sync__note">
        <InfoIcon />
        <span>{t("sync.flatWarning")}</span>
      </p>
      {listError !== null && (
        <p className="sync__error" role="alert">
          {formatError(listError)}
        </p>
      )}
      {folders === null ? (
        listError === null && <Skeleton lines={4} />
      ) : folders.length === 0 ? (
        <p className="sync__empty">{t("sync.empty")}</p>
      ) : (
        <ul className="sync__list">
          {folders.map((folder) => (
            <FolderRow key={folder.id} folder={folder} store={store} onToggle={onToggle} onRemove={onRemove} />
          ))}
        </ul>
      )}
      <hr />
      <h4 className="sync__subtitle">{t("sync.addTitle")}</h4>
      {addError && (
        <p className="sync__error" role="alert">
          {t("sync.addFailed")}
        </p>
      )}
      <Button variant="primary" disabled={adding} onClick={() => void store.getState().add()}>
        {t(adding ? "sync.picking" : "sync.choose")}
      </Button>
    </section>
  );
}
