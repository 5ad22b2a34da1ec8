import { useRef, useState, type FormEvent, type KeyboardEvent, type MouseEvent } from "react";

import { useI18n } from "../i18n";
import { revealBidiControls } from "../ui/bidi";
import { CheckIcon, CloseIcon } from "../ui/icons";
import { KindIcon, MoreGlyph, PinGlyph } from "./thread_icons";
import { threadKind, threadTitle } from "./thread_kind";
import type { ThreadRow } from "./thread_rows";

export interface ThreadRowViewProps {
  row: ThreadRow;
  current: boolean;
  editing: boolean;
  confirming: boolean;
  onSelect(id: string): void;
  onMore(id: string, anchor: DOMRect): void;
  onRename(id: string, title: string): void;
  onEndEdit(): void;
  onConfirmDelete(id: string): void;
  onCancelDelete(): void;
}

function RenameForm({ initial, onCommit, onAbandon }: { initial: string; onCommit(title: string): void; onAbandon(): void }) {
  const { t } = useI18n();
  const [text, setText] = useState(initial);
  // Commit and abandon each end editing once, whichever comes first.
  const done = useRef(false);
  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    if (commit) onCommit(text);
    else onAbandon();
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    finish(true);
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Escape") finish(false);
  };
  // Pressing Cancel must not count as leaving the field.
  const keepFocus = (event: MouseEvent) => event.preventDefault();
  return (
    <form className="thread-row thread-row--editing" onSubmit={submit}>
      <input className="field thread-row__input" autoFocus value={text} onChange={(e) => setText(e.target.value)} onKeyDown={onKey} onBlur={() => finish(true)} />
      <button type="submit" className="thread-row__icon" title={t("conv.save")} aria-label={t("conv.save")} onMouseDown={keepFocus}>
        <CheckIcon size={14} />
      </button>
      <button type="button" className="thread-row__icon" title={t("conv.cancel")} aria-label={t("conv.cancel")} onMouseDown={keepFocus} onClick={() => finish(false)}>
        <CloseIcon size={14} />
      </button>
    </form>
  );
}

export function ThreadRowView(props: ThreadRowViewProps) {
  const { row, current, editing, confirming } = props;
  const { t } = useI18n();
  const title = revealBidiControls(threadTitle(row, t));

  if (editing) {
    return <RenameForm initial={row.title} onCommit={(text) => props.onRename(row.id, text)} onAbandon={props.onEndEdit} />;
  }
  if (confirming) {
    return (
      <div className="thread-row thread-row--confirm">
        <span className="thread-row__question">{t("conv.confirmDelete")}</span>
        <button type="button" className="thread-row__icon thread-row__icon--danger" title={t("conv.confirmYes")} aria-label={t("conv.confirmYes")} onClick={() => props.onConfirmDelete(row.id)}>
          <CheckIcon size={14} />
        </button>
        <button type="button" className="thread-row__icon" title={t("conv.confirmNo")} aria-label={t("conv.confirmNo")} onClick={props.onCancelDelete}>
          <CloseIcon size={14} />
        </button>
      </div>
    );
  }
  return (
    <div className="thread-row" data-active={current || undefined}>
      <button type="button" className="thread-row__main" aria-current={current || undefined} onClick={() => props.onSelect(row.id)}>
        {row.is_pinned && (
          <span className="thread-row__pin">
            <PinGlyph />
          </span>
        )}
        <KindIcon kind={threadKind(row.id)} />
        <span className="thread-row__title">
          {title}
          {row.provisional && <span className="thread-row__cursor" aria-hidden="true" />}
        </span>
      </button>
      <button
        type="button"
        className="thread-row__more"
        title={t("conv.actions")}
        aria-label={t("conv.actions")}
        onClick={(event) => props.onMore(row.id, event.currentTarget.getBoundingClientRect())}
      >
        <MoreGlyph />
      </button>
    </div>
  );
}
