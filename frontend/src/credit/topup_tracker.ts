import { createStore, type StoreApi } from "zustand/vanilla";

import type { PendingList, TopupStatus } from "./pending_lists";

// Follows the top-ups of one pending list until the credit service has booked them. A
// fast pass asks about every "submitted" element every 10 s, a slow pass about every
// "optimistic" one every 60 s, 30 passes each from the sign-in on; a booked element is
// removed 5 s after the pass that booked it, with a balance refresh. Once the fast passes
// are spent the tracker no longer asks, so the screens stop showing a spinner: what is
// left waits for the pending record, its 24-hour expiry or the sign-out.

export const kFastPassMs = 10_000;
export const kSlowPassMs = 60_000;
export const kPassCount = 30;
export const kRemoveBookedAfterMs = 5_000;
export const kPendingRefreshMs = 5_000;

export interface TrackedElement {
  createdAt: number;
  status: TopupStatus;
}

export interface TxAnswer {
  credited: boolean;
  pending: boolean;
  processedAt: string | null;
}

export function txAnswer(reply: unknown): TxAnswer {
  const f = typeof reply === "object" && reply !== null ? (reply as Record<string, unknown>) : {};
  return {
    credited: f.credited === true,
    pending: f.pending === true,
    processedAt: typeof f.processedAt === "string" ? f.processedAt : null,
  };
}

export interface TrackerConfig<E extends TrackedElement> {
  list: PendingList<E>;
  idOf(element: E): string;
  // The element after an answer; null leaves it as it was.
  verdict(element: E, answer: TxAnswer): E | null;
  // Called once per id and window when an element is first seen by the service.
  announce(element: E): void;
  // The order of the elements a slow pass did not ask about; its results follow them.
  slowOrder: TopupStatus[];
}

export interface TrackerDeps {
  txStatus(id: string): Promise<unknown>;
  refreshBalance(): void;
  refreshPending(): void;
}

export interface TrackerState {
  // Fast passes are still to come: "submitted" elements are still being asked about.
  asking: boolean;
}

export interface TopupTracker {
  state: StoreApi<TrackerState>;
  start(): void;
  stop(): void;
  // The pending record's update time: elements recorded before it are settled.
  reconcile(updatedAt: unknown): void;
}

export function createTopupTracker<E extends TrackedElement>(config: TrackerConfig<E>, deps: TrackerDeps): TopupTracker {
  const state = createStore<TrackerState>()(() => ({ asking: false }));
  const announced = new Set<string>();
  let timeouts: ReturnType<typeof setTimeout>[] = [];
  let intervals: ReturnType<typeof setInterval>[] = [];
  let generation = 0;
  let fastLeft = 0;
  let slowLeft = 0;
  let lastUpdatedAt: string | null = null;
  const { list, idOf } = config;

  const setAsking = () => state.setState({ asking: fastLeft > 0 });

  const scheduleRemoval = (run: number) => {
    timeouts.push(
      setTimeout(() => {
        if (run !== generation) return;
        list.getState().replace(list.getState().items.filter((e) => e.status !== "credited"));
        deps.refreshBalance();
      }, kRemoveBookedAfterMs),
    );
  };

  const pass = async (kind: "fast" | "slow", run: number) => {
    const wanted: TopupStatus = kind === "fast" ? "submitted" : "optimistic";
    const queried = list.getState().items.filter((e) => e.status === wanted);
    if (queried.length === 0) return;
    const results = await Promise.all(
      queried.map(async (element) => {
        try {
          return config.verdict(element, txAnswer(await deps.txStatus(idOf(element)))) ?? element;
        } catch {
          return element;
        }
      }),
    );
    if (run !== generation) return;
    // The list may have changed while the answers came: elements added meanwhile stay,
    // elements dismissed meanwhile stay gone.
    const current = list.getState().items;
    const present = new Set(current.map(idOf));
    const answered = new Set(results.map(idOf));
    const kept = results.filter((e) => present.has(idOf(e)));
    let rest = current.filter((e) => !answered.has(idOf(e)));
    if (kind === "slow") {
      const rank = (e: E) => {
        const at = config.slowOrder.indexOf(e.status);
        return at < 0 ? config.slowOrder.length : at;
      };
      rest = [...rest].sort((a, b) => rank(a) - rank(b));
    }
    if (kind === "fast") {
      for (const element of kept) {
        const id = idOf(element);
        if (element.status === "optimistic" && !announced.has(id)) {
          announced.add(id);
          config.announce(element);
        }
      }
    }
    list.getState().replace([...rest, ...kept]);
    if (kept.some((e) => e.status === "credited")) scheduleRemoval(run);
  };

  const every = (ms: number, tick: () => void) => {
    tick();
    intervals.push(setInterval(tick, ms));
  };

  return {
    state,
    start() {
      this.stop();
      const run = generation;
      fastLeft = kPassCount;
      slowLeft = kPassCount;
      setAsking();
      every(kFastPassMs, () => {
        if (fastLeft <= 0) return;
        fastLeft -= 1;
        setAsking();
        void pass("fast", run);
      });
      every(kSlowPassMs, () => {
        if (slowLeft <= 0) return;
        slowLeft -= 1;
        setAsking();
        void pass("slow", run);
      });
      intervals.push(
        setInterval(() => {
          if (list.getState().items.length > 0) deps.refreshPending();
        }, kPendingRefreshMs),
      );
    },
    stop() {
      generation += 1;
      for (const timer of timeouts) clearTimeout(timer);
      for (const timer of intervals) clearInterval(timer);
      timeouts = [];
      intervals = [];
      fastLeft = 0;
      slowLeft = 0;
      setAsking();
    },
    reconcile(updatedAt) {
      if (typeof updatedAt !== "string" || updatedAt === lastUpdatedAt) return;
      const at = Date.parse(updatedAt);
      if (!Number.isFinite(at)) return;
      lastUpdatedAt = updatedAt;
      const items = list.getState().items;
      const left = items.filter((e) => e.createdAt > at);
      if (left.length === items.length) return;
      list.getState().replace(left);
      deps.refreshBalance();
    },
  };
}
