import { memo } from "react";

import { useI18n } from "../i18n";
import { kLinkScopeAttribute, useLinkClicks } from "../links/link_clicks";
import { useDrawnText } from "./useDrawnText";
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

// Agent text drawn as elements: raw HTML in it stays text, unsafe link schemes are
// emptied, and links are routed by the app instead of navigating the page. The text is
// parsed by the page's Markdown workers; until its elements come, the view shows what it
// drew before, or the text itself, and a text that could not be drawn in time stays
// plain text with a note. Memoised: a streamed reply re-renders its row for every event,
// mostly without new text to draw.
export const MarkdownView = memo(function MarkdownView({ text, streaming = false }: MarkdownViewProps) {
  useLinkClicks();
  const shown = useDrawnText(text, streaming);
  return (
    <div className="md" data-md-state={shown.state} {...{ [kLinkScopeAttribute]: "" }}>
      {shown.state === "plain" ? <PlainText text={text} note /> : (shown.nodes ?? <PlainText text={text} note={false} />)}
    </div>
  );
});
