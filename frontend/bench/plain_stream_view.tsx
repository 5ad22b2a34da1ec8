import { memo, useCallback, useRef, useSyncExternalStore } from "react";

import type { ConversationStore } from "../src/chat/store/conversation_store";
import { useReveal } from "../src/conversation/reveal";
import { useScrollFollow } from "../src/conversation/useScrollFollow";

// The floor the conversation view is judged against: the same streamed characters,
// revealed at the same pace into the same scrolling column, drawn as plain paragraphs.
// What it costs is what the page pays to paint text that grows; anything the
// conversation view costs above it is its own.

const Paragraph = memo(function Paragraph({ text }: { text: string }) {
  return <p>{text}</p>;
});

// The paragraphs of the revealed text; those before the last are kept from the last
// call, so a tick splits only what it added.
function useParagraphs(text: string): string[] {
  const last = useRef<{ text: string; paragraphs: string[] }>({ text: "", paragraphs: [] });
  const { text: before, paragraphs } = last.current;
  if (text !== before) {
    const kept = text.startsWith(before) ? paragraphs.slice(0, -1) : [];
    const from = kept.reduce((at, paragraph) => at + paragraph.length + 2, 0);
    last.current = { text, paragraphs: [...kept, ...text.slice(from).split("\n\n")] };
  }
  return last.current.paragraphs;
}

export function PlainStreamView({ store, conversationId, onRevealed }: { store: ConversationStore; conversationId: string; onRevealed: (revealed: boolean) => void }) {
  const subscribe = useCallback((fn: () => void) => store.subscribe(fn), [store]);
  const turn = useSyncExternalStore(subscribe, () => store.getState().pending[conversationId] ?? null);
  const text = turn?.agentText ?? "";
  const shown = useReveal(text, turn?.status === "streaming", onRevealed);
  const list = useRef<HTMLDivElement | null>(null);
  const content = useRef<HTMLDivElement | null>(null);
  const onScroll = useScrollFollow(list, content, [turn]);
  const paragraphs = useParagraphs(text.slice(0, shown));
  return (
    <div className="conversation">
      <div className="conversation__list" ref={list} onScroll={onScroll}>
        <div ref={content} className="conversation__content">
          <div className="msg msg--agent msg--pending">
            <div className="plain">
              {paragraphs.map((paragraph, index) => (
                <Paragraph key={index} text={paragraph} />
              ))}
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}
