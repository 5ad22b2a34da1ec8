import { useCallback, useState, type KeyboardEvent } from "react";

import type { FilePolicyView } from "../backend/records";
import { formatError } from "../backend/errors";
import { useI18n } from "../i18n";
import { Button, Field, Skeleton } from "../ui/primitives";
import { liveBridgeCommands, type BridgeCommands } from "./bridge_commands";
import { PolicyChangedNotice } from "./PolicyChangedNotice";
import { PolicyLoadError, usePolicyView } from "./usePolicyView";
import { useShellRestart } from "./ShellRestartProvider";
import "./bridge.css";

type FileCommands = Pick<BridgeCommands, "filePolicyGet" | "filePolicyAddPath" | "filePolicyRemovePath" | "syncPickFolder">;

export interface FilePolicyPaneProps {
  commands?: FileCommands;
}

// Each allowed path once: the read list in order, then write-only entries.
export function allowedPaths(view: FilePolicyView): string[] {
  return [...new Set([...view.read_allow, ...view.write_allow])];
}

// The fragments in two columns, the first holding the larger half.
export function twoColumns<T>(items: readonly T[]): [T[], T[]] {
  const split = Math.ceil(items.length / 2);
  return [items.slice(0, split), items.slice(split)];
}

const composing = (event: KeyboardEvent<HTMLInputElement>) => event.nativeEvent.isComposing || event.keyCode === 229;

// The folders the agent may read and write beyond its transfer folder, and the
// fragments no path may carry.
export function FilePolicyPane({ commands = liveBridgeCommands }: FilePolicyPaneProps) {
  const { t } = useI18n();
  const { markPolicyChanged } = useShellRestart();
  const read = useCallback(() => commands.filePolicyGet(), [commands]);
  const policy = usePolicyView<FilePolicyView>(read);
  const [newPath, setNewPath] = useState("");
  const [addError, setAddError] = useState(false);
  const [editError, setEditError] = useState<string | null>(null);
  const trimmed = newPath.trim();

  const add = async () => {
    if (trimmed === "") return;
    setAddError(false);
    try {
      await commands.filePolicyAddPath({ path: trimmed, read: true, write: true });
    } catch {
      setAddError(true);
      return;
    }
    markPolicyChanged();
    setNewPath("");
    await policy.reload();
  };

  const remove = async (path: string) => {
    setEditError(null);
    try {
      await commands.filePolicyRemovePath({ path });
    } catch (error) {
      setEditError(formatError(error));
      return;
    }
    markPolicyChanged();
    await policy.reload();
  };

  const browse = async () => {
    try {
      const picked = await commands.syncPickFolder();
      if (picked) {
        setNewPath(picked);
        setAddError(false);
      }
    } catch (error) {
      setEditError(formatError(error));
    }
  };

  if (policy.view === null) {
    return policy.error === null ? <Skeleton lines={4} /> : <PolicyLoadError error={policy.error} onRetry={policy.reload} />;
  }

  const paths = allowedPaths(policy.view);
  const [left, right] = twoColumns(policy.view.protected_fragments);
  const pathLabel = t("policy.file.pathPlaceholder");

  return (
    <div className="policy" data-policy="file">
      <h3 className="policy__title">{t("policy.file.title")}</h3>
      <p className="policy__desc">
        {t("policy.file.transferDir")}: <code>{policy.view.transfer_dir}</code>
      </p>
      <PolicyChangedNotice />
      {policy.error !== null && <PolicyLoadError error={policy.error} onRetry={policy.reload} />}
      <hr className="policy__rule" />
      <section className="policy__section" aria-labelledby="file-allowed">
        <h4 id="file-allowed">{t("policy.file.readAllow")}</h4>
        {paths.length === 0 ? (
          <p className="policy__empty">{t("policy.file.allowEmpty")}</p>
        ) : (
          <ul className="policy__paths">
            {paths.map((path) => (
              <li key={path} className="policy__path">
                <Field readOnly value={path} aria-label={t("policy.file.readAllow")} />
                <Button size="sm" onClick={() => void remove(path)}>
                  {t("policy.remove")}
                </Button>
              </li>
            ))}
          </ul>
        )}
        <div className="policy__add">
          <Field
            value={newPath}
            aria-label={pathLabel}
            placeholder={pathLabel}
            onChange={(event) => {
              setNewPath(event.target.value);
              setAddError(false);
            }}
            onKeyDown={(event) => {
              if (event.key !== "Enter" || composing(event)) return;
              event.preventDefault();
              void add();
            }}
          />
          <Button size="sm" onClick={() => void browse()}>
            {t("settings.browse")}
          </Button>
          <Button size="sm" variant="primary" disabled={trimmed === ""} onClick={() => void add()}>
            {t("policy.add")}
          </Button>
        </div>
        {addError && (
          <p className="policy__error" role="alert">
            {t("policy.file.rejected")}
          </p>
        )}
        {editError !== null && (
          <p className="policy__error" role="alert">
            {editError}
          </p>
        )}
      </section>
      <hr className="policy__rule" />
      <section className="policy__section" aria-labelledby="file-protected">
        <h4 id="file-protected">{t("policy.file.protected")}</h4>
        <div className="policy__columns">
          {[left, right].map((column, index) => (
            <ul key={index}>
              {column.map((fragment) => (
                <li key={fragment}>
                  <code>{fragment}</code>
                </li>
              ))}
            </ul>
          ))}
        </div>
      </section>
    </div>
  );
}
