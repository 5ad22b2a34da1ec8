import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { DrawClient, type Outcome, type WorkerLike } from "./draw_client";
import type { DrawReply, DrawRequest, WorkerRequest } from "./draw_protocol";

// A worker the test answers by hand.
class FakeWorker implements WorkerLike {
  onmessage: ((event: { data: DrawReply }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  requests: WorkerRequest[] = [];
  ended = false;

  postMessage(request: WorkerRequest): void {
    this.requests.push(request);
  }
  terminate(): void {
    this.ended = true;
  }
  get draws(): DrawRequest[] {
    return this.requests.filter((request): request is DrawRequest => request.kind === "draw");
  }
  answer(text: string): void {
    const request = this.draws.find((draw) => draw.text === text);
    if (!request) throw new Error(`no request for ${text}`);
    this.onmessage?.({ data: { job: request.job, answer: { keep: 0, pieces: [], whole: { type: "root", children: [] } } } });
  }
}

const kBudgetMs = 1000;
const kGapMs = 40;

describe("the Markdown draw client", () => {
  let made: FakeWorker[];
  let fallbacks: FakeWorker[];
  let client: DrawClient;
  const outcomes: [number, string, string][] = [];
  const open = () => {
    const view = client.open((request, outcome: Outcome) => outcomes.push([request.view, request.text, "answer" in outcome ? "answer" : outcome.failed]));
    return view;
  };

  const clientWithGap = (streamingGapMs: number) =>
    new DrawClient({
      create: () => {
        const worker = new FakeWorker();
        made.push(worker);
        return worker;
      },
      fallback: () => {
        const worker = new FakeWorker();
        fallbacks.push(worker);
        return worker;
      },
      workers: 2,
      budgetMs: () => kBudgetMs,
      streamingGapMs,
    });

  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    made = [];
    fallbacks = [];
    outcomes.length = 0;
    client = clientWithGap(0);
  });
  afterEach(() => vi.useRealTimers());

  it("draws a view's newest text only: texts asked for while one is drawn give way to the last", () => {
    const view = open();
    view.draw("a", true);
    view.draw("ab", true);
    view.draw("abc", true);
    expect(made).toHaveLength(1);
    made[0]?.answer("a");
    expect(made[0]?.draws.map((draw) => draw.text)).toEqual(["a", "abc"]);
    made[0]?.answer("abc");
    expect(outcomes).toEqual([
      [view.id, "a", "answer"],
      [view.id, "abc", "answer"],
    ]);
  });

  it("asks for a streaming view's next text only once the gap since its last has passed, and for a whole text at once", () => {
    client = clientWithGap(kGapMs);
    const view = open();
    const asked = () => made[0]?.draws.map((draw) => draw.text);
    view.draw("a", true);
    made[0]?.answer("a");
    view.draw("ab", true);
    view.draw("abc", true);
    vi.advanceTimersByTime(kGapMs - 1);
    expect(asked()).toEqual(["a"]);
    vi.advanceTimersByTime(1);
    expect(asked()).toEqual(["a", "abc"]);
    // An answer that took longer than the gap: the next text goes at once.
    vi.advanceTimersByTime(kGapMs);
    made[0]?.answer("abc");
    view.draw("abcd", true);
    expect(asked()).toEqual(["a", "abc", "abcd"]);
    made[0]?.answer("abcd");
    view.draw("abcde", true);
    view.draw("abcde!", false);
    expect(made.flatMap((worker) => worker.draws.map((draw) => draw.text))).toEqual(["a", "abc", "abcd", "abcde!"]);
  });

  it("asks nothing for a streaming view closed while it waited out the gap", () => {
    client = clientWithGap(kGapMs);
    const view = open();
    view.draw("a", true);
    made[0]?.answer("a");
    view.draw("ab", true);
    view.close();
    vi.advanceTimersByTime(kGapMs);
    expect(made[0]?.draws.map((draw) => draw.text)).toEqual(["a"]);
  });

  it("ends a worker that overruns its budget, answers plain for its text and draws the rest in a new one", () => {
    const stuck = open();
    const waiting = open();
    const streaming = open();
    streaming.draw("s", true);  // the first worker: the streaming view's for good
    stuck.draw("[[[[", false);  // the second worker
    made[0]?.answer("s");
    streaming.draw("s2", true);  // waits behind nothing: the first worker is idle
    waiting.draw("w", false);  // both busy: queued on the first, which holds one job
    made[0]?.answer("s2");
    made[0]?.answer("w");
    vi.advanceTimersByTime(kBudgetMs - 1);
    expect(made[1]?.ended).toBe(false);
    vi.advanceTimersByTime(1);
    expect(made[1]?.ended).toBe(true);
    expect(outcomes).toContainEqual([stuck.id, "[[[[", "budget"]);
    expect(made).toHaveLength(3);  // the stuck worker's place taken by a fresh one
    streaming.draw("s3", true);
    made[0]?.answer("s3");
    expect(outcomes.map(([, text, result]) => `${text}:${result}`)).toEqual(["s:answer", "s2:answer", "w:answer", "[[[[:budget", "s3:answer"]);
  });

  it("moves the jobs a failed worker had waiting to the worker that replaces it", () => {
    const first = open();
    const second = open();
    const third = open();
    first.draw("one", false);
    second.draw("two", false);
    third.draw("three", false);  // both workers busy: queued
    const queuedOn = made.findIndex((worker) => worker.draws.length === 1 && worker.draws[0]?.text === "one");
    made[1 - queuedOn]?.answer("two");
    vi.advanceTimersByTime(kBudgetMs);
    const replacement = made[2];
    expect(replacement?.draws.map((draw) => draw.text)).toEqual(["three"]);
    replacement?.answer("three");
    expect(outcomes.map(([, text, result]) => `${text}:${result}`)).toEqual(["two:answer", "one:budget", "three:answer"]);
  });

  it("draws on the page when a worker fails before it ever answered, and keeps the text it had", () => {
    const view = open();
    view.draw("text", false);
    expect(client.drawsOnPage).toBe(false);
    made[0]?.onerror?.(new Event("error"));
    expect(client.drawsOnPage).toBe(true);
    expect(fallbacks).toHaveLength(1);
    expect(fallbacks[0]?.draws.map((draw) => draw.text)).toEqual(["text"]);
    fallbacks[0]?.answer("text");
    expect(outcomes).toEqual([[view.id, "text", "answer"]]);
    open().draw("next", false);
    expect(made).toHaveLength(1);
  });

  it("answers a failure of a worker that had answered before as its text's", () => {
    const view = open();
    view.draw("good", true);
    made[0]?.answer("good");
    view.draw("bad", true);
    made[0]?.onerror?.(new Event("error"));
    expect(outcomes).toEqual([
      [view.id, "good", "answer"],
      [view.id, "bad", "error"],
    ]);
    expect(fallbacks).toHaveLength(0);
    expect(client.drawsOnPage).toBe(false);
    expect(made).toHaveLength(2);
  });

  it("drops what a closed view asked for and tells its worker to forget it", () => {
    const busy = open();
    const other = open();
    busy.draw("busy", false);
    const second = open();
    second.draw("x", true);
    other.draw("queued", false);
    other.close();
    second.close();
    made.forEach((worker) => worker.draws.forEach((draw) => worker.answer(draw.text)));
    expect(made.flatMap((worker) => worker.draws.map((draw) => draw.text)).sort()).toEqual(["busy", "x"]);
    expect(made.flatMap((worker) => worker.requests).filter((request) => request.kind === "forget")).toEqual([{ kind: "forget", view: second.id }]);
    expect(outcomes).toEqual([[busy.id, "busy", "answer"]]);
  });
});
