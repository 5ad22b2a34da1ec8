import { useState, type KeyboardEvent } from "react";

import { reportAppError } from "../backend/events";
import { useI18n } from "../i18n";
import { CloseIcon, LockIcon, PlusIcon } from "./icons";
import { Field } from "./primitives";

export type ChipTone = "allow" | "deny";

export interface PolicyChipsProps {
  entries: readonly string[];
  tone?: ChipTone;
  readOnly?: boolean;
  // Either may be absent; the caller re-reads its list after a change. An add that
  // resolves to false was refused and shown by the caller: the typed text stays.
  onAdd?: (text: string) => Promise<unknown>;
  onRemove?: (text: string) => Promise<unknown>;
  placeholderKey?: string;
  emptyKey?: string;
  // The add field's accessible name (the list's own heading, usually).
  fieldLabel?: string;
}

// An input method composing a character reports Enter too; that Enter is not an add.
function isComposing(event: KeyboardEvent<HTMLInputElement>): boolean {
  return event.nativeEvent.isComposing || event.keyCode === 229;
}

export function PolicyChips({ entries, tone, readOnly = false, onAdd, onRemove, placeholderKey, emptyKey, fieldLabel }: PolicyChipsProps) {
  const { t } = useI18n();
  const [typed, setTyped] = useState("");
  const trimmed = typed.trim();

  const add = () => {
    if (trimmed === "" || !onAdd) return;
    // A failure the caller did not catch goes to the page's error report; the text stays
    // for correction.
    onAdd(trimmed).then((added) => {
      if (added !== false) setTyped("");
    }, reportAppError);
  };

  const chipClass = ["chip", tone && `chip--${tone}`, readOnly && "chip--locked"].filter(Boolean).join(" ");

  return (
    <div className="chips-block">
      <div className="chips">
        {entries.length === 0 && emptyKey !== undefined ? (
          <span className="chips__empty">{t(emptyKey)}</span>
        ) : (
          entries.map((entry, index) => (
            <span key={`${index}:${entry}`} className={chipClass}>
              {readOnly && <LockIcon size={12} />}
              <code>{entry}</code>
              {!readOnly && onRemove && (
                <button type="button" className="chip__x" title={t("policy.remove")} aria-label={t("policy.remove")} onClick={() => void onRemove(entry).catch(reportAppError)}>
                  <CloseIcon size={12} />
                </button>
              )}
            </span>
          ))
        )}
      </div>
      {!readOnly && onAdd && (
        <div className="chips__add">
          <Field
            value={typed}
            aria-label={fieldLabel}
            placeholder={placeholderKey === undefined ? "" : t(placeholderKey)}
            onChange={(event) => setTyped(event.target.value)}
            onKeyDown={(event) => {
              if (event.key !== "Enter" || isComposing(event)) return;
              event.preventDefault();
              add();
            }}
          />
          <button
            type="button"
            className="chips__addbtn"
            title={t("policy.add")}
            aria-label={t("policy.add")}
            disabled={trimmed === ""}
            onClick={add}
          >
            <PlusIcon size={14} />
          </button>
        </div>
      )}
    </div>
  );
}
