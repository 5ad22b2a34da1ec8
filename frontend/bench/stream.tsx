import { useCallback, useState, useSyncExternalStore } from "react";

import type { BackendClient } from "../src/backend/client";
import type { EventName, EventPayloads } from "../src/backend/events";
import { emptyFeedback } from "../src/chat/actions/feedback_map";
import { createConversationStore } from "../src/chat/store/conversation_store";
import { startChatEventHost } from "../src/chat/store/event_host";
import { ConversationView } from "../src/conversation/ConversationView";
import { I18nProvider } from "../src/i18n";
import { pageDrawClient } from "../src/markdown/markdown_workers";
import { createPageRoot } from "../src/page_root";
import { PlainStreamView } from "./plain_stream_view";
import { streamedReply } from "./stream_reply";
import "../src/styles.css";

// Frame times while a reply streams in: the real conversation view, its store and the
// chat event host, fed the events the backend sends for a reply, at the pace its reads
// deliver them. The same characters then stream once more into plain paragraphs, the
// floor of what painting growing text costs on this machine. The runner calls
// window.__runStream(chars, streams) and reads the numbers.

export const kConversation = "bench-conversation";
const kChunkChars = 48;  // about one text event of the agent's stream
const kChunksPerTick = 4;  // what one read of the tool's output carries
const kTickMs = 8;

type Handler = (payload: unknown) => void;
const handlers = new Map<string, Handler[]>();
const client: BackendClient = {
  invoke: (() => Promise.resolve(null)) as BackendClient["invoke"],
  listen: (<K extends EventName>(event: K, handler: (payload: EventPayloads[K]) => void) => {
    handlers.set(event, [...(handlers.get(event) ?? []), handler as Handler]);
    return Promise.resolve(() => {});
  }) as BackendClient["listen"],
};
export const emit = (event: string, payload: unknown) => {
  for (const handler of handlers.get(event) ?? []) handler(payload);
};

export const store = createConversationStore();
startChatEventHost({ client, conversations: store });
export let revealed = true;
const onRevealed = (value: boolean) => {
  revealed = value;
};

function View() {
  const subscribe = useCallback((fn: () => void) => store.subscribe(fn), []);
  const state = useSyncExternalStore(subscribe, store.getState);
  return (
    <ConversationView
      conversationId={kConversation}
      isFirstOpen={false}
      messages={state.messages[kConversation] ?? []}
      pending={state.pending[kConversation] ?? null}
      loaded
      loadError={null}
      tasks={[]}
      feedback={emptyFeedback}
      regeneratingId={null}
      greetingKey="chat.hero.greeting"
      canEdit={false}
      onRetry={() => {}}
      onRegenerate={() => {}}
      onEditAndRegenerate={() => {}}
      onOpenFile={() => {}}
      onReload={() => {}}
      onRevealed={onRevealed}
    />
  );
}

type Mode = "conversation" | "plain";
let showMode: (mode: Mode) => void = () => {};

function Bench() {
  const [mode, setMode] = useState<Mode>("conversation");
  showMode = setMode;
  return mode === "conversation" ? <View /> : <PlainStreamView store={store} conversationId={kConversation} onRevealed={onRevealed} />;
}

const root = document.getElementById("root");
if (root) {
  root.style.height = "100vh";
  createPageRoot(root).render(
    <I18nProvider>
      <Bench />
    </I18nProvider>,
  );
}

function summary(frames: number[]) {
  const sorted = [...frames].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
  return { frames: sorted.length, median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] ?? 0 };
}

// Frame times (ms between animation frames) until `finished` says so.
function measure(finished: () => boolean): Promise<number[]> {
  return new Promise((resolve) => {
    const frames: number[] = [];
    let last = performance.now();
    const frame = (now: number) => {
      frames.push(now - last);
      last = now;
      if (finished()) resolve(frames);
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

// Streams `reply` into the view of `mode` as the backend would and returns its frame
// times and how many characters it drew.
async function streamInto(mode: Mode, reply: string) {
  showMode(mode);
  await nextFrame();
  await nextFrame();
  const ids = { conversation_id: kConversation, message_id: `m-${mode}-${reply.length}` };
  store.getState().setMessages(kConversation, []);
  store.getState().setActive(kConversation, true);
  store.getState().setPending(kConversation, { userText: "Write it all out", attachments: [], agentText: "", status: "sending", turnStartedAt: Date.now() });
  let sent = 0;
  let ended = false;
  // The stream's phases, for a probe of the page to split its frames by (bench/probe).
  performance.mark(`stream-start:${mode}`);
  const streaming = measure(() => ended && revealed);
  emit("chat:phase", { ...ids, phase: "responding" });
  while (sent < reply.length) {
    for (let i = 0; i < kChunksPerTick && sent < reply.length; i += 1) {
      emit("chat:chunk", { ...ids, delta: reply.slice(sent, sent + kChunkChars) });
      sent += kChunkChars;
    }
    await sleep(kTickMs);
  }
  ended = true;
  performance.mark(`stream-fed:${mode}`);
  const frames = await streaming;
  performance.mark(`stream-end:${mode}`);
  const shown = document.querySelector(mode === "conversation" ? ".msg--pending .md" : ".msg--pending .plain")?.textContent?.length ?? 0;
  store.getState().setPending(kConversation, null);
  store.getState().setActive(kConversation, false);
  return { shown, frames };
}

// `streams` streams of a reply of `chars` characters into each view, the views taking
// turns so that both see the machine alike, their frames pooled: a short reply has few
// frames, and the p95 of one stream's is its third-worst frame. Each stream's reply opens
// with its number: a reply the same as one drawn before would show that drawing, which
// agents' replies never do.
async function streamsInto(chars: number, streams: number) {
  const pooled = { conversation: { shown: chars, frames: [] as number[] }, plain: { shown: chars, frames: [] as number[] } };
  const reply = streamedReply(chars);
  for (let i = 0; i < streams; i += 1) {
    const numbered = `Stream ${i + 1}.\n\n${reply}`.slice(0, chars);
    for (const mode of ["conversation", "plain"] as const) {
      const run = await streamInto(mode, numbered);
      pooled[mode].shown = Math.min(pooled[mode].shown, run.shown);
      pooled[mode].frames.push(...run.frames);
    }
  }
  return {
    conversation: { shown: pooled.conversation.shown, frames: summary(pooled.conversation.frames) },
    plain: { shown: pooled.plain.shown, frames: summary(pooled.plain.frames) },
  };
}

let warmed = false;

async function runStream(chars: number, streams = 1) {
  // A first short stream through both views compiles their code, which the measured
  // runs should not pay for.
  if (!warmed) {
    warmed = true;
    await streamInto("conversation", streamedReply(4000));
    await streamInto("plain", streamedReply(4000));
  }
  // The page at rest, for reference.
  const start = performance.now();
  const idle = summary(await measure(() => performance.now() - start > 500));
  const { conversation, plain } = await streamsInto(chars, streams);
  showMode("conversation");
  // The app draws replies in its Markdown workers; a page that fell back to drawing them
  // on its own thread measures something else.
  return { chars, streams, idle, conversation, plain, drawsOnPage: pageDrawClient().drawsOnPage };
}

declare global {
  interface Window {
    __runStream?: (chars: number, streams?: number) => Promise<unknown>;
  }
}
window.__runStream = runStream;
