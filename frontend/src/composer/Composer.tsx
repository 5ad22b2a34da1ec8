import { useEffect, useLayoutEffect, useRef, useState, type ClipboardEvent, type FormEvent, type KeyboardEvent, type ReactNode } from "react";

import { commands } from "../backend/commands";
import { formatChatTurnError } from "../backend/errors";
import type { WorkspaceFileRef } from "../backend/records";
import { useI18n } from "../i18n";
import { DocumentIcon } from "../ui/glyph_icons";
import { CloseIcon, PlusIcon } from "../ui/icons";
import { Spinner } from "../ui/primitives";
import { toastQueue } from "../ui/toast_queue";
import { attachPasted, attachPicked, pastedFiles, type AttachDeps } from "./attach";
import { canSubmit, chipSize, startCommand, submissionOf } from "./compose";
import { ImageThumb } from "./ImageThumb";
import { ScenePicker } from "./ScenePicker";
import { closedMenuText, insertedCommand, matchingCommands, moveSelection } from "./slash_commands";
import { SlashMenu } from "./SlashMenu";
import type { DraftApi } from "./useDraft";
import "./composer.css";

export const kFocusDelayMs = 60;

export interface ComposerProps {
  draft: DraftApi;
  running: boolean;
  stopping: boolean;
  onSubmit: (text: string, images: string[], files: WorkspaceFileRef[]) => void;
  onStop: () => void;
  // The model picker, when the conversation has one.
  modelPicker?: ReactNode;
  attachDeps?: Omit<AttachDeps, "failed">;
}

const liveAttach: Omit<AttachDeps, "failed"> = {
  pickFiles: () => commands.chatPickFiles(),
  upload: (path) => commands.chatUploadFile({ path }),
  savePasted: (name, bytes) => commands.chatSavePastedFile({ name, bytes }),
};

function caretToEnd(field: HTMLTextAreaElement | null) {
  if (!field) return;
  field.focus();
  field.setSelectionRange(field.value.length, field.value.length);
}

export function Composer({ draft, running, stopping, onSubmit, onStop, modelPicker, attachDeps = liveAttach }: ComposerProps) {
  const { t } = useI18n();
  const { input, images, files, quotes } = draft.draft;
  const field = useRef<HTMLTextAreaElement | null>(null);
  const plus = useRef<HTMLDivElement | null>(null);
  const [plusOpen, setPlusOpen] = useState(false);
  const [sceneOpen, setSceneOpen] = useState(false);
  const [sceneTab, setSceneTab] = useState(0);
  const [selected, setSelected] = useState(0);
  const [focusSoon, setFocusSoon] = useState(0);

  const slashOpen = input.startsWith("/") && !sceneOpen;
  const matches = slashOpen ? matchingCommands(input) : [];

  useEffect(() => {
    const timer = setTimeout(() => caretToEnd(field.current), kFocusDelayMs);
    return () => clearTimeout(timer);
  }, []);

  // Focus moves to the field after a change made from a menu, once the text is in.
  useEffect(() => {
    if (focusSoon > 0) caretToEnd(field.current);
  }, [focusSoon]);

  // The field grows with its text up to its maximum height (the style sheet's), then scrolls.
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, [input]);

  useEffect(() => setSelected(0), [matches.length]);

  useEffect(() => {
    if (!plusOpen) return;
    const onDown = (event: MouseEvent) => {
      if (!plus.current?.contains(event.target as Node)) setPlusOpen(false);
    };
    const onKey = (event: globalThis.KeyboardEvent) => event.key === "Escape" && setPlusOpen(false);
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [plusOpen]);

  const deps: AttachDeps = {
    ...attachDeps,
    failed: (description) => toastQueue.getState().push({ title: t("chat.attachFailed"), status: "error", description: description ?? t("chat.attachFailed") }),
  };

  const attach = async () => {
    setPlusOpen(false);
    try {
      await attachPicked(deps, (got) => draft.append(got.images, got.files));
    } catch (error) {
      deps.failed(formatChatTurnError(error));
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const items = pastedFiles(event.clipboardData);
    if (items === null) return;
    event.preventDefault();
    void attachPasted(items, deps, (got) => draft.append(got.images, got.files));
  };

  const submit = () => {
    const submission = submissionOf(draft.draft);
    if (!submission) return;
    draft.clear();
    onSubmit(submission.text, submission.images, submission.files);
  };

  const insert = (word: string) => {
    draft.setInput(insertedCommand(word));
    setFocusSoon((n) => n + 1);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (matches.length > 0) {
      if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        setSelected((i) => moveSelection(i, matches.length, event.key === "ArrowDown" ? 1 : -1));
        return;
      }
      if (event.key === "Enter" && !event.nativeEvent.isComposing) {
        event.preventDefault();
        const command = matches[selected];
        if (command) insert(command.word);
        return;
      }
      if (event.key === "Escape") {
        event.preventDefault();
        draft.setInput(closedMenuText(input));
        return;
      }
    }
    if (event.key !== "Enter" || event.shiftKey) return;
    // An input method still composing owns this Enter.
    if (event.nativeEvent.isComposing || event.keyCode === 229) return;
    event.preventDefault();
    if (!stopping) submit();
  };

  const onFormSubmit = (event: FormEvent) => {
    event.preventDefault();
    submit();
  };

  const showStop = running || stopping;
  const strip = images.length > 0 || files.length > 0 || quotes.length > 0;

  return (
    <form className="composer" onSubmit={onFormSubmit} data-composer="">
      {strip && (
        <div className="composer__strip">
          {images.map((path, index) => (
            <ImageThumb key={`${path}-${index}`} path={path} onRemove={() => draft.removeImage(index)} removeLabel={t("chat.removeImage")} />
          ))}
          {files.map((file, index) => (
            <span key={`${file.workspace_path}-${index}`} className="composer__chip" title={file.name}>
              <span aria-hidden="true">
                <DocumentIcon size={12} />
              </span>
              <span className="composer__chip-text">{file.name}</span>
              <span className="composer__chip-size">{chipSize(file.size)}</span>
              <button type="button" className="composer__chip-remove" aria-label={t("chat.removeFile")} onClick={() => draft.removeFile(index)}>
                <CloseIcon size={12} />
              </button>
            </span>
          ))}
          {quotes.map((quote) => (
            <span key={quote.id} className="composer__chip composer__chip--quote" title={quote.text}>
              <span aria-hidden="true">❝</span>
              <span className="composer__chip-text">{quote.text}</span>
              <button type="button" className="composer__chip-remove" aria-label={t("chat.removeFile")} onClick={() => draft.removeQuote(quote.id)}>
                <CloseIcon size={12} />
              </button>
            </span>
          ))}
        </div>
      )}
      {matches.length > 0 && <SlashMenu commands={matches} selected={selected} onSelect={setSelected} onInsert={insert} />}
      <textarea
        ref={field}
        className="composer__input"
        rows={1}
        placeholder={t("chat.placeholder")}
        value={input}
        onChange={(event) => draft.setInput(event.target.value)}
        onKeyDown={onKeyDown}
        onPaste={onPaste}
      />
      <div className="composer__toolbar">
        <div className="composer__plus" ref={plus}>
          <button type="button" className="msg-action" aria-label={t("chat.actions")} aria-expanded={plusOpen} onClick={() => setPlusOpen((o) => !o)}>
            <PlusIcon size={16} />
          </button>
          {plusOpen && (
            <div className="composer__menu" role="menu">
              <button type="button" role="menuitem" onClick={() => void attach()}>
                {t("chat.plus.attachment")}
              </button>
              <button
                type="button"
                role="menuitem"
                onClick={() => {
                  setPlusOpen(false);
                  draft.setInput(startCommand(input));
                  setFocusSoon((n) => n + 1);
                }}
              >
                {t("chat.plus.commands")}
              </button>
              <button
                type="button"
                role="menuitem"
                onClick={() => {
                  setPlusOpen(false);
                  setSceneOpen(true);
                }}
              >
                {t("chat.plus.createImage")}
              </button>
            </div>
          )}
        </div>
        <div className="composer__right">
          {modelPicker}
          {showStop ? (
            <button type="button" className="composer__send" aria-label={t("chat.stop")} disabled={stopping} onClick={onStop}>
              {stopping ? <Spinner size={12} /> : "■"}
            </button>
          ) : (
            <button type="submit" className="composer__send" aria-label={t("chat.send")} disabled={!canSubmit(draft.draft)}>
              ↑
            </button>
          )}
        </div>
      </div>
      {sceneOpen && (
        <ScenePicker
          tab={sceneTab}
          onTab={setSceneTab}
          onClose={() => setSceneOpen(false)}
          onChoose={(scene) => {
            setSceneOpen(false);
            draft.setInput(scene.prompt);
            setFocusSoon((n) => n + 1);
          }}
        />
      )}
    </form>
  );
}
