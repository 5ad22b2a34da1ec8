import { memo, useMemo, type ReactNode } from "react";

import { useI18n } from "../i18n";
import { kLinkScopeAttribute, useLinkClicks } from "../links/link_clicks";
import { replyBounds } from "./reply_bounds";
import { ReplyCutNotice } from "./ReplyCutNotice";
import { useDrawnText, type Shown } from "./useDrawnText";
import "./markdown.css";

export interface MarkdownViewProps {
  text: string;
  // Text that grows while it streams in: drawn block by block, so a new piece re-parses
  // only the last block. It draws what the whole text draws.
  streaming?: boolean;
}

function PlainText({ text, note }: { text: string; note: boolean }) {
  const { t } = useI18n();
  return (
    <>
      {note && (
        <p className="md-plain__note" role="note">
          {t("md.plainNote")}
        </p>
      )}
      <div className="md-plain__text">{text}</div>
    </>
  );
}

function shownNodes(shown: Shown, text: string): ReactNode {
  return shown.state === "plain" ? <PlainText text={text} note /> : (shown.nodes ?? <PlainText text={text} note={false} />);
}

// Agent text drawn as elements: raw HTML in it stays text, unsafe link schemes are
// emptied, and links are routed by the app instead of navigating the page. The text is
// parsed by the page's Markdown workers; until its elements come, the view shows what it
// drew before, or the text itself, and a text that could not be drawn in time stays
// plain text with a note. Memoised: a streamed reply re-renders its row for every event,
// mostly without new text to draw. A reply past the page's bounds is drawn in part, its
// end always among it, with a note that says so (see reply_bounds).
export const MarkdownView = memo(function MarkdownView({ text, streaming = false }: MarkdownViewProps) {
  useLinkClicks();
  const bounds = useMemo(() => replyBounds(text), [text]);
  const head = useDrawnText(bounds.head, streaming);
  const tail = useDrawnText(bounds.tail, streaming);
  const state = head.state === "drawing" || tail.state === "drawing" ? "drawing" : head.state;
  return (
    <div className="md" data-md-state={state} data-md-cut={bounds.cut || undefined} {...{ [kLinkScopeAttribute]: "" }}>
      {shownNodes(head, bounds.head)}
      {bounds.cut && <ReplyCutNotice text={text} shown={bounds.head.length + bounds.tail.length} />}
      {bounds.tail !== "" && shownNodes(tail, bounds.tail)}
    </div>
  );
});
