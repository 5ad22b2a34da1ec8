import type { DrawAnswer, DrawReply, DrawRequest, WorkerRequest } from "./draw_protocol";

// The page's side of drawing Markdown away from its thread: a few workers, each running
// one text at a time under a time budget. A worker that overruns its budget is ended
// and replaced, and its text is drawn as plain text instead: a parse the page cannot
// see the end of never holds anything up. A view asks for its newest text only: while
// one of its texts is drawn, a later one waits, and one later still replaces it. A
// streaming view also waits a moment between its texts (see `streamingGapMs`).

export interface WorkerLike {
  postMessage(request: WorkerRequest): void;
  terminate(): void;
  onmessage: ((event: { data: DrawReply }) => void) | null;
  onerror: ((event: unknown) => void) | null;
}

export type Outcome = { answer: DrawAnswer } | { failed: "budget" | "error" };

export interface DrawClientOptions {
  create: () => WorkerLike;
  // Drawing on the page's own thread, for when a worker cannot even start.
  fallback: () => WorkerLike;
  workers: number;
  // How long drawing a text of that many characters may take, in milliseconds.
  budgetMs: (chars: number) => number;
  // The least time from one text of a streaming view asked for to the next. A fast
  // stream grows its text at every reveal tick; drawing each growth kept a worker
  // parsing and the page taking in answers all the time, and on a machine of few
  // cores that took the time painting needs: frames came late.
  streamingGapMs: number;
}

// Generous for a long reply on a busy machine; a text that needs more is one the parser
// is stuck in.
export const kBaseBudgetMs = 4000;
export const kBudgetMsPerChar = 0.05;
export const defaultBudgetMs = (chars: number) => kBaseBudgetMs + chars * kBudgetMsPerChar;

interface Job {
  request: DrawRequest;
  view: ViewChannel;
}

class Slot {
  worker: WorkerLike;
  running: Job | null = null;
  queue: Job[] = [];
  private timer: ReturnType<typeof setTimeout> | undefined;
  // The worker has answered: a failure after that is its text's, not the worker's.
  private working = false;

  constructor(private readonly client: DrawClient) {
    this.worker = this.start();
  }

  get load(): number {
    return this.queue.length + (this.running ? 1 : 0);
  }

  add(job: Job): void {
    this.queue.push(job);
    this.next();
  }

  post(request: WorkerRequest): void {
    this.worker.postMessage(request);
  }

  private start(): WorkerLike {
    const worker = this.client.createWorker();
    this.working = false;
    worker.onmessage = (event) => this.answered(event.data);
    worker.onerror = () => this.fail("error");
    return worker;
  }

  private next(): void {
    if (this.running) return;
    for (let job = this.queue.shift(); job !== undefined; job = this.queue.shift()) {
      if (job.view.closed) continue;
      this.running = job;
      this.timer = setTimeout(() => this.fail("budget"), this.client.options.budgetMs(job.request.text.length));
      this.worker.postMessage(job.request);
      return;
    }
  }

  private answered(reply: DrawReply): void {
    const job = this.running;
    if (job === null || job.request.job !== reply.job) return;
    clearTimeout(this.timer);
    this.working = true;
    this.running = null;
    job.view.settle(job.request, "answer" in reply ? { answer: reply.answer } : { failed: "error" });
    this.next();
  }

  // The worker is ended with what it kept: the views it drew for start afresh in the
  // next one. A worker that fails before it ever answered could not start at all; the
  // texts are then drawn on the page.
  private fail(why: "budget" | "error"): void {
    clearTimeout(this.timer);
    this.worker.onmessage = null;
    this.worker.onerror = null;
    this.worker.terminate();
    const job = this.running;
    this.running = null;
    if (why === "error" && !this.working) {
      this.client.workersFailed();
      this.worker = this.start();
      if (job) this.queue.unshift(job);
      this.next();
      return;
    }
    this.worker = this.start();
    job?.view.settle(job.request, { failed: why });
    this.next();
  }
}

export class ViewChannel {
  closed = false;
  private busy = false;
  private wanted: { text: string; streaming: boolean } | null = null;
  private slot: Slot | null = null;
  private askedAt = -Infinity;
  private gapTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly client: DrawClient,
    readonly id: number,
    private readonly onOutcome: (request: DrawRequest, outcome: Outcome) => void,
  ) {}

  draw(text: string, streaming: boolean): void {
    if (this.closed) return;
    this.wanted = { text, streaming };
    this.askNext();
  }

  close(): void {
    this.closed = true;
    this.wanted = null;
    clearTimeout(this.gapTimer);
    this.slot?.post({ kind: "forget", view: this.id });
  }

  settle(request: DrawRequest, outcome: Outcome): void {
    this.busy = false;
    if (this.closed) return;
    this.onOutcome(request, outcome);
    this.askNext();
  }

  private askNext(): void {
    const wanted = this.wanted;
    if (this.busy || wanted === null) return;
    clearTimeout(this.gapTimer);
    const wait = wanted.streaming ? this.askedAt + this.client.options.streamingGapMs - performance.now() : 0;
    if (wait > 0) {
      this.gapTimer = setTimeout(() => this.askNext(), wait);
      return;
    }
    this.wanted = null;
    this.busy = true;
    this.askedAt = performance.now();
    // A streaming view's drawing lives in one worker; a whole text goes where it waits least.
    const slot = wanted.streaming ? (this.slot ??= this.client.leastLoaded()) : this.client.leastLoaded();
    slot.add({ view: this, request: { kind: "draw", job: this.client.nextJob(), view: this.id, text: wanted.text, streaming: wanted.streaming } });
  }
}

export class DrawClient {
  private readonly slots: Slot[] = [];
  private jobs = 0;
  private views = 0;
  private onPage = false;

  constructor(readonly options: DrawClientOptions) {}

  // No worker could start: texts are drawn on the page's own thread.
  get drawsOnPage(): boolean {
    return this.onPage;
  }

  open(onOutcome: (request: DrawRequest, outcome: Outcome) => void): ViewChannel {
    this.views += 1;
    return new ViewChannel(this, this.views, onOutcome);
  }

  nextJob(): number {
    this.jobs += 1;
    return this.jobs;
  }

  createWorker(): WorkerLike {
    if (!this.onPage) {
      try {
        return this.options.create();
      } catch {
        this.workersFailed();
      }
    }
    return this.options.fallback();
  }

  workersFailed(): void {
    if (!this.onPage) console.warn("[markdown] no worker could start; replies are drawn on the page");
    this.onPage = true;
  }

  leastLoaded(): Slot {
    const idle = this.slots.find((slot) => slot.load === 0);
    if (idle !== undefined) return idle;
    if (this.slots.length < Math.max(1, this.options.workers)) {
      const slot = new Slot(this);
      this.slots.push(slot);
      return slot;
    }
    return this.slots.reduce((best, slot) => (slot.load < best.load ? slot : best));
  }
}
