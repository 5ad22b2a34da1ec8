import { useEffect, useRef, useState, type KeyboardEvent } from "react";

import type { WorkspaceFileRef } from "../backend/records";
import { CopyButton } from "../chat/actions/CopyButton";
import type { Message } from "../chat/store";
import { ImageThumb } from "../composer/ImageThumb";
import { useI18n } from "../i18n";
import { BoundedPlainText } from "../markdown/BoundedPlainText";
import { Button } from "../ui/primitives";
import { FileBlock } from "./FileBlock";
import { RelativeTimeLabel } from "./RelativeTimeLabel";

export interface UserMessageProps {
  message: Pick<Message, "id" | "content" | "attachments" | "fileBlocks" | "isPush" | "created_at">;
  // Absent for the pending row: it has no tail.
  tail?: boolean;
  regenerating?: boolean;
  onEdit?: ((messageId: string, text: string) => void) | undefined;
  onOpenFile?: ((file: WorkspaceFileRef) => void) | undefined;
}

const editRows = (text: string) => Math.min(8, Math.max(2, text.split("\n").length));

export function UserMessage({ message, tail = true, regenerating = false, onEdit, onOpenFile }: UserMessageProps) {
  const { t } = useI18n();
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(message.content);
  const field = useRef<HTMLTextAreaElement | null>(null);

  useEffect(() => {
    if (!editing || !field.current) return;
    const input = field.current;
    input.focus();
    input.setSelectionRange(input.value.length, input.value.length);
  }, [editing]);

  const cancel = () => {
    setDraft(message.content);
    setEditing(false);
  };
  const save = () => {
    if (draft.trim() === "") return;
    setEditing(false);
    if (draft.trim() === message.content.trim()) return;
    onEdit?.(message.id, draft.trim());
  };
  const onKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && (event.metaKey || event.ctrlKey)) {
      event.preventDefault();
      save();
    } else if (event.key === "Escape") {
      event.preventDefault();
      cancel();
    }
  };

  const images = message.attachments ?? [];
  const files = message.fileBlocks ?? [];
  return (
    <div className="msg msg--user">
      {images.length > 0 && (
        <div className="msg__images">
          {images.map((image) => (
            <ImageThumb key={image.path} path={image.path} />
          ))}
        </div>
      )}
      {editing ? (
        <div className="msg__edit">
          <textarea className="field" ref={field} rows={editRows(draft)} value={draft} onChange={(event) => setDraft(event.target.value)} onKeyDown={onKey} />
          <div className="msg__edit-buttons">
            <Button variant="ghost" size="sm" onClick={cancel}>
              {t("chat.feedback.cancel")}
            </Button>
            <Button variant="primary" size="sm" disabled={draft.trim() === ""} onClick={save}>
              {t("chat.feedback.save")}
            </Button>
          </div>
        </div>
      ) : (
        <>
          {/* Files show also without text: a message of files alone must not look empty. */}
          {files.length > 0 && (
            <div className="msg__files">
              {files.map((file, index) => (
                <FileBlock key={`${file.workspace_path}-${index}`} file={file} onOpen={onOpenFile} />
              ))}
            </div>
          )}
          {message.content !== "" && (
          <>
            <BoundedPlainText className="msg__bubble" text={message.content} />
            {tail && message.isPush !== true && (
              <div className="msg__tail">
                {onEdit && (
                  <button
                    type="button"
                    className="msg-action"
                    title={t("chat.feedback.editAndRegenerate")}
                    aria-label={t("chat.feedback.editAndRegenerate")}
                    disabled={regenerating}
                    onClick={() => {
                      setDraft(message.content);
                      setEditing(true);
                    }}
                  >
                    ✎
                  </button>
                )}
                <CopyButton content={message.content} />
                {message.created_at ? (
                  <>
                    <span aria-hidden="true">·</span>
                    <RelativeTimeLabel at={message.created_at} />
                  </>
                ) : null}
              </div>
            )}
          </>
          )}
        </>
      )}
    </div>
  );
}
