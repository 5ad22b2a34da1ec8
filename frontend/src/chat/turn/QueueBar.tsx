import { useEffect, useRef, useState, type KeyboardEvent } from "react";

import { ImageThumb } from "../../composer/ImageThumb";
import { useI18n } from "../../i18n";
import { CloseIcon } from "../../ui/icons";
import type { QueuedMessage } from "./queue";

export interface QueueBarProps {
  queue: readonly QueuedMessage[];
  onRemove: (id: string) => void;
  onEdit: (id: string, text: string) => void;
}

function QueueRow({ item, index, onRemove, onEdit }: { item: QueuedMessage; index: number } & Omit<QueueBarProps, "queue">) {
  const { t } = useI18n();
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(item.text);
  const field = useRef<HTMLTextAreaElement | null>(null);
  useEffect(() => {
    if (!editing || !field.current) return;
    field.current.focus();
    field.current.setSelectionRange(field.current.value.length, field.current.value.length);
  }, [editing]);

  const save = () => {
    if (!editing) return;
    setEditing(false);
    if (draft !== item.text) onEdit(item.id, draft);
  };
  const cancel = () => {
    setDraft(item.text);
    setEditing(false);
  };
  const onKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      save();
    } else if (event.key === "Escape") {
      event.preventDefault();
      cancel();
    }
  };

  return (
    <div className="queue-bar__row">
      <span>{index + 1}.</span>
      {item.images.map((path) => (
        <ImageThumb key={path} path={path} />
      ))}
      {editing ? (
        <>
          <textarea ref={field} className="field queue-bar__edit" rows={2} value={draft} onChange={(e) => setDraft(e.target.value)} onKeyDown={onKey} onBlur={save} />
          <button type="button" className="btn btn--ghost btn--sm" onMouseDown={(e) => e.preventDefault()} onClick={cancel}>
            {t("chat.queue.cancel")}
          </button>
          <button type="button" className="btn btn--primary btn--sm" onMouseDown={(e) => e.preventDefault()} onClick={save}>
            {t("chat.queue.save")}
          </button>
        </>
      ) : (
        <>
          <span className="queue-bar__text">{item.text === "" ? <em>{t("chat.queue.emptyText")}</em> : item.text}</span>
          {item.images.length > 0 && (
            <span className="badge badge--neutral" title={t("chat.queue.imageCount", { count: item.images.length })}>
              {item.images.length}
            </span>
          )}
          <button
            type="button"
            className="msg-action"
            title={t("chat.queue.edit")}
            aria-label={t("chat.queue.edit")}
            onClick={() => {
              setDraft(item.text);
              setEditing(true);
            }}
          >
            ✎
          </button>
          <button type="button" className="msg-action" title={t("chat.queue.delete")} aria-label={t("chat.queue.delete")} onClick={() => onRemove(item.id)}>
            <CloseIcon size={12} />
          </button>
        </>
      )}
    </div>
  );
}

export function QueueBar({ queue, onRemove, onEdit }: QueueBarProps) {
  const { t } = useI18n();
  if (queue.length === 0) return null;
  const header = t("chat.queue.header", { count: queue.length });
  return (
    <section className="queue-bar" aria-label={header}>
      <p className="queue-bar__header">{header}</p>
      {queue.map((item, index) => (
        <QueueRow key={item.id} item={item} index={index} onRemove={onRemove} onEdit={onEdit} />
      ))}
    </section>
  );
}
