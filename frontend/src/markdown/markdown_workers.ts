import { DrawClient, defaultBudgetMs, type WorkerLike } from "./draw_client";
import type { WorkerRequest } from "./draw_protocol";

// The page's Markdown workers. Two: a reply that keeps one busy to the end of its budget
// holds up no other.
export const kMarkdownWorkers = 2;

// A streaming reply is drawn anew at most 25 times a second: text growing at that pace
// reads as smoothly as at every frame, and painting keeps its time.
export const kStreamingDrawGapMs = 40;

function markdownWorker(): WorkerLike {
  return new Worker(new URL("./markdown_worker.ts", import.meta.url), { type: "module", name: "markdown" }) as unknown as WorkerLike;
}

// The worker's work done on the page's own thread, for a page that has no workers (the
// test page has none): each request and answer copied as a worker's would be, and
// answered on a later turn. Nothing bounds its time there.
export function inPageWorker(): WorkerLike {
  let ended = false;
  const service = import("./draw_service").then(({ createDrawService }) => createDrawService());
  let queue: Promise<unknown> = service;
  const worker: WorkerLike = {
    onmessage: null,
    onerror: null,
    postMessage(request: WorkerRequest) {
      const copy = structuredClone(request);
      queue = queue.then(async () => {
        const reply = ended ? null : (await service).handle(copy);
        if (reply !== null && !ended) worker.onmessage?.({ data: structuredClone(reply) });
      });
    },
    terminate() {
      ended = true;
    },
  };
  return worker;
}

let client: DrawClient | null = null;

export function pageDrawClient(): DrawClient {
  client ??= new DrawClient({
    create: typeof Worker === "undefined" ? inPageWorker : markdownWorker,
    fallback: inPageWorker,
    workers: kMarkdownWorkers,
    budgetMs: defaultBudgetMs,
    streamingGapMs: kStreamingDrawGapMs,
  });
  return client;
}
