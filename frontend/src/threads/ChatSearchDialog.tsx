import { useEffect, useMemo, useRef, useState, type UIEvent } from "react";
import { useStore } from "zustand";

import type { SearchThreadResult } from "../backend/records";
import { useI18n } from "../i18n";
import { revealBidiControls } from "../ui/bidi";
import { CloseIcon } from "../ui/icons";
import { Spinner } from "../ui/primitives";
import { highlightParts } from "./highlight";
import { formatRelativeTime } from "./relative_time";
import { browserTimer, createSearchStore, type SearchDeps } from "./search_store";
import { ChatGlyph, MoreGlyph, SearchGlyph } from "./thread_icons";

export const kLoadMoreDistance = 200;
export const kFocusDelayMs = 100;

export interface RecentThread {
  id: string;
  title: string;
}

export interface ChatSearchDialogProps {
  open: boolean;
  recent: readonly RecentThread[];
  search: SearchDeps["search"];
  now(): number;
  onClose(): void;
  onSelect(id: string): void;
  onNewChat(): void;
}

function Highlighted({ text, query }: { text: string; query: string }) {
  return (
    <>
      {highlightParts(text, query).map((part, i) =>
        part.hit ? (
          <mark key={i} className="search__hit">
            {part.text}
          </mark>
        ) : (
          part.text
        ),
      )}
    </>
  );
}

export function ChatSearchDialog({ open, recent, search, now, onClose, onSelect, onNewChat }: ChatSearchDialogProps) {
  const { t } = useI18n();
  const store = useMemo(() => createSearchStore({ search, setTimer: browserTimer }), [search]);
  const state = useStore(store);
  const field = useRef<HTMLInputElement | null>(null);
  const dialog = useRef<HTMLDivElement | null>(null);

  // Nothing survives a close.
  useEffect(() => {
    if (!open) {
      store.getState().reset();
      return;
    }
    const timer = setTimeout(() => field.current?.focus(), kFocusDelayMs);
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    const onDown = (event: MouseEvent) => {
      if (event.target instanceof Node && !dialog.current?.contains(event.target)) onClose();
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("mousedown", onDown);
    return () => {
      clearTimeout(timer);
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("mousedown", onDown);
    };
  }, [open, store, onClose]);

  useEffect(() => () => store.getState().reset(), [store]);

  if (!open) return null;

  const choose = (id: string) => {
    onSelect(id);
    onClose();
  };
  const onScroll = (event: UIEvent<HTMLDivElement>) => {
    const el = event.currentTarget;
    if (el.scrollHeight - el.scrollTop - el.clientHeight < kLoadMoreDistance) store.getState().loadMore();
  };

  const query = state.text.trim();
  const idle = query === "" || state.waiting;
  let body;
  if (idle) {
    body = (
      <>
        <button
          type="button"
          className="search__row"
          onClick={() => {
            onNewChat();
            onClose();
          }}
        >
          <ChatGlyph /> {t("conv.new")}
        </button>
        {recent.length > 0 && <div className="search__heading">{t("search.recent")}</div>}
        {recent.map((thread) => (
          <button type="button" key={thread.id} className="search__row" onClick={() => choose(thread.id)}>
            <ChatGlyph /> {revealBidiControls(thread.title) || t("conv.untitled")}
          </button>
        ))}
      </>
    );
  } else if (state.loading && state.results.length === 0) {
    body = Array.from({ length: 5 }, (_, i) => (
      <div key={i} className="search__placeholder" aria-hidden="true">
        <span className="skeleton__line" style={{ width: "40%" }} />
        <span className="skeleton__line" style={{ width: "75%" }} />
      </div>
    ));
  } else if (state.results.length === 0) {
    body = (
      <div className="search__empty">
        <SearchGlyph />
        <div>{t("search.noResults")}</div>
        <div className="search__hint">{t("search.noResultsHint")}</div>
      </div>
    );
  } else {
    body = (
      <>
        {state.results.map((result) => (
          <ResultRow
            key={result.thread_id}
            result={result}
            query={query}
            now={now}
            expanded={state.expanded.has(result.thread_id)}
            onToggle={() => store.getState().toggleExpanded(result.thread_id)}
            onChoose={() => choose(result.thread_id)}
          />
        ))}
        {state.loading && (
          <div className="search__more">
            <Spinner />
          </div>
        )}
      </>
    );
  }

  return (
    <div className="search__backdrop">
      <div ref={dialog} className="search" role="dialog" aria-modal="true" aria-label={t("conv.search")}>
        <div className="search__header">
          <SearchGlyph />
          <input
            ref={field}
            className="search__field"
            placeholder={t("search.placeholder")}
            autoComplete="off"
            spellCheck={false}
            value={state.text}
            onChange={(event) => store.getState().type(event.target.value)}
          />
          <button type="button" className="search__close" aria-label={t("conv.cancel")} onClick={onClose}>
            <CloseIcon size={14} />
          </button>
        </div>
        <div className="search__results" onScroll={onScroll}>
          {body}
        </div>
      </div>
    </div>
  );
}

interface ResultRowProps {
  result: SearchThreadResult;
  query: string;
  now(): number;
  expanded: boolean;
  onToggle(): void;
  onChoose(): void;
}

function ResultRow({ result, query, now, expanded, onToggle, onChoose }: ResultRowProps) {
  const { t } = useI18n();
  const [hover, setHover] = useState(false);
  const matches = Array.isArray(result.matches) ? result.matches : [];
  const several = result.match_count > 1 && matches.length > 1;
  const further = matches.slice(1);
  const unseen = result.match_count - matches.length;
  return (
    <div className="search__result" onMouseEnter={() => setHover(true)} onMouseLeave={() => setHover(false)}>
      <div className="search__result-line">
        <button type="button" className="search__row" onClick={onChoose}>
          <ChatGlyph />
          <span className="search__title">{result.title || t("conv.untitled")}</span>
          {several && (
            <span className="badge badge--neutral">
              {result.match_count} {t("search.matches")}
            </span>
          )}
          {result.snippet && (
            <span className="search__snippet">
              <Highlighted text={result.snippet} query={query} />
            </span>
          )}
          {hover && <span className="search__age">{formatRelativeTime(result.updated_at, now())}</span>}
        </button>
        {several && (
          <button type="button" className="search__expand" aria-label={t("conv.actions")} aria-expanded={expanded} onClick={onToggle}>
            <MoreGlyph />
          </button>
        )}
      </div>
      {several && expanded && (
        <div className="search__matches">
          {further.map((match) => (
            <button type="button" key={match.message_id} className="search__row search__row--match" onClick={onChoose}>
              <Highlighted text={match.snippet} query={query} />
            </button>
          ))}
          {unseen > 0 && <div className="search__unseen">{`+${unseen} ${t("search.moreMatches")}`}</div>}
        </div>
      )}
    </div>
  );
}
