import { createContext, useContext, useEffect, useReducer, useRef, type ReactNode } from "react";

import type { DrawClient, Outcome, ViewChannel } from "./draw_client";
import type { DrawRequest } from "./draw_protocol";
import { applyAnswer, drawnNodes, kEmptyDrawing, type Drawing } from "./drawn_markdown";
import { pageDrawClient } from "./markdown_workers";

// What a Markdown view shows of its text: the elements drawn for it; while they are
// drawn, those of the text before it (for a view's first text, those of a text it goes
// on from, or nothing yet); or the text itself, plain, when it could not be drawn in time.
export type Shown = { state: "drawn" | "drawing"; nodes: ReactNode | null } | { state: "plain" };

export const DrawClientContext = createContext<DrawClient | null>(null);

const kPlain = Symbol("plain");
type Cached = ReactNode | typeof kPlain;

// The page's drawn texts, newest last, up to a number of characters: a stored reply
// that streamed in shows at once what its stream drew, a thread opened again what it
// showed before, and a reply that could not be drawn in time is not tried again.
const kCachedChars = 4_000_000;
const cached = new Map<string, Cached>();
let cachedChars = 0;

function remember(text: string, value: Cached): void {
  if (cached.delete(text)) cachedChars -= text.length;
  cached.set(text, value);
  cachedChars += text.length;
  for (const [old] of cached) {
    if (cachedChars <= kCachedChars) break;
    cached.delete(old);
    cachedChars -= old.length;
  }
}

function forget(text: string): void {
  if (cached.delete(text)) cachedChars -= text.length;
}

// The newest drawing of a shorter text that `text` goes on from: a stored reply whose
// stream's last growth was still waiting to be drawn when its row replaced the stream's
// shows what the stream drew, not its text plain, until it is drawn itself.
function drawnBefore(text: string): ReactNode | null {
  let found: ReactNode | null = null;
  for (const [other, value] of cached) {
    if (value !== kPlain && other.length < text.length && text.startsWith(other)) found = value;
  }
  return found;
}

class ViewDrawing {
  private drawing: Drawing = kEmptyDrawing;
  private drawnText: string | null = null;
  private asked: string | null = null;
  private plain = false;
  private channel: ViewChannel | null = null;

  constructor(
    private readonly client: DrawClient,
    private readonly changed: () => void,
  ) {}

  attach(): void {
    this.channel ??= this.client.open((request, outcome) => this.settled(request, outcome));
    this.asked = null;
  }

  detach(): void {
    this.channel?.close();
    this.channel = null;
  }

  want(text: string, streaming: boolean): void {
    if (this.channel === null || this.plain || text === "" || text === this.asked) return;
    this.asked = text;
    const found = cached.get(text);
    if (found === kPlain) {
      this.plain = true;
      this.changed();
      return;
    }
    if (found !== undefined && !streaming) {
      this.drawing = { ...this.drawing, whole: found };
      this.drawnText = text;
      this.changed();
      return;
    }
    this.channel.draw(text, streaming);
  }

  shown(text: string): Shown {
    if (this.plain) return { state: "plain" };
    if (text === "") return { state: "drawn", nodes: null };
    if (this.drawnText === text) return { state: "drawn", nodes: drawnNodes(this.drawing) };
    const found = cached.get(text);
    if (found === kPlain) return { state: "plain" };
    if (found !== undefined) return { state: "drawn", nodes: found };
    return { state: "drawing", nodes: this.drawnText === null ? drawnBefore(text) : drawnNodes(this.drawing) };
  }

  private settled(request: DrawRequest, outcome: Outcome): void {
    // A streaming view keeps only its newest text among the page's drawn texts.
    if (this.drawnText !== null && request.streaming) forget(this.drawnText);
    if ("failed" in outcome) {
      // The view stays plain: a reply that overran once would overrun as it grows.
      this.plain = true;
      remember(request.text, kPlain);
    } else {
      this.drawing = applyAnswer(this.drawing, outcome.answer, request.streaming);
      this.drawnText = request.text;
      remember(request.text, drawnNodes(this.drawing));
    }
    this.changed();
  }
}

// The drawing of `text`, asked of the page's Markdown workers.
export function useDrawnText(text: string, streaming: boolean): Shown {
  const client = useContext(DrawClientContext) ?? pageDrawClient();
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  const view = useRef<ViewDrawing | null>(null);
  view.current ??= new ViewDrawing(client, redraw);
  const drawing = view.current;
  useEffect(() => {
    drawing.attach();
    return () => drawing.detach();
  }, [drawing]);
  useEffect(() => drawing.want(text, streaming), [drawing, text, streaming]);
  return drawing.shown(text);
}
