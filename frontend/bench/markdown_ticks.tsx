import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";

import { revealStep } from "../src/conversation/reveal";
import { I18nProvider } from "../src/i18n";
import { applyAnswer, drawnNodes, kEmptyDrawing, type Drawing } from "../src/markdown/drawn_markdown";
import { StreamDrawing } from "../src/markdown/stream_pieces";

// The Markdown view's work per reveal tick while one long code block streams in: the
// text grows as the typewriter reveal shows it, fed at the pace the bench page's
// stream arrives, and each tick's work is timed: the worker's (parse, trees), the copy
// of its answer to the page, and the page's (elements and its changes). If that work
// grows with the reply, the last tenth of the ticks costs more than the first tenth.

const kArrivingPerTick = 384;  // the bench page's 4 chunks of 48 characters per 8 ms, over one 16 ms tick

function codeReply(chars: number): string {
  let text = "```ts\n";
  for (let n = 0; text.length < chars; n += 1) text += `const value${n} = compute(${n}, "step ${n} of the long listing");\n`;
  return text.slice(0, chars);
}

const view = (drawing: Drawing) => (
  <I18nProvider>
    <div className="md">{drawnNodes(drawing)}</div>
  </I18nProvider>
);

// Milliseconds of each reveal tick's work, after the first: that one mounts the view
// and its code block, which no later tick does.
function streamTicks(reply: string): number[] {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const stream = new StreamDrawing();
  let drawing = kEmptyDrawing;
  const ticks: number[] = [];
  let arrived = 0;
  let shown = 0;
  for (let tick = 0; shown < reply.length; tick += 1) {
    arrived = Math.min(reply.length, arrived + kArrivingPerTick);
    shown = revealStep(shown, arrived);
    const text = reply.slice(0, shown);
    const start = performance.now();
    drawing = applyAnswer(drawing, structuredClone(stream.draw(text)), true);
    flushSync(() => root.render(view(drawing)));
    if (tick > 0) ticks.push(performance.now() - start);
  }
  const drawn = host.textContent?.length ?? 0;
  root.unmount();
  host.remove();
  if (drawn < reply.length / 2) throw new Error(`only ${drawn} characters were drawn`);
  return ticks;
}

function tenthOf(ticks: number[]) {
  const sorted = [...ticks].sort((a, b) => a - b);
  return { total: ticks.reduce((sum, tick) => sum + tick, 0), median: sorted[Math.floor(sorted.length / 2)] ?? 0 };
}

// `collect` runs the garbage collector when node offers it, so that the measured stream
// does not pay for what the warm-up left.
export function run(chars: number, collect: () => void = () => {}) {
  const reply = codeReply(chars);
  streamTicks(reply.slice(0, chars / 4));  // compiles the code, so the first tenth does not pay for it
  collect();
  const ticks = streamTicks(reply);
  const tenth = Math.max(1, Math.floor(ticks.length / 10));
  const first = tenthOf(ticks.slice(0, tenth));
  const last = tenthOf(ticks.slice(-tenth));
  return { chars, ticks: ticks.length, first, last, ratio: last.total / first.total };
}
