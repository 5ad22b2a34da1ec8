import { useEffect, useRef } from "react";

import { useI18n } from "../i18n";
import type { SlashCommand } from "./slash_commands";

export interface SlashMenuProps {
  commands: readonly SlashCommand[];
  selected: number;
  onSelect: (index: number) => void;
  onInsert: (word: string) => void;
}

// Listed above the composer's field; the field keeps the focus and forwards the keys.
export function SlashMenu({ commands, selected, onSelect, onInsert }: SlashMenuProps) {
  const { t } = useI18n();
  const list = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    const entry = list.current?.querySelector<HTMLElement>(`[data-index="${selected}"]`);
    entry?.scrollIntoView?.({ block: "nearest" });
  }, [selected]);
  if (commands.length === 0) return null;
  return (
    <div className="slash-menu" role="listbox" ref={list} onMouseDown={(event) => event.preventDefault()}>
      {commands.map((command, index) => (
        <div
          key={command.word}
          role="option"
          aria-selected={index === selected}
          data-index={index}
          className="slash-menu__item"
          onMouseEnter={() => onSelect(index)}
          onClick={() => onInsert(command.word)}
        >
          <span className="slash-menu__glyph" aria-hidden="true">
            {command.glyph}
          </span>
          <span className="slash-menu__word">/{command.word}</span>
          {command.hint && <span className="slash-menu__hint">{command.hint}</span>}
          <span className="slash-menu__description">{command.description}</span>
        </div>
      ))}
      <div className="slash-menu__keys">
        ↑↓ {t("chat.slash.nav")} · ↵ {t("chat.slash.select")} · Esc {t("chat.slash.close")}
      </div>
    </div>
  );
}
