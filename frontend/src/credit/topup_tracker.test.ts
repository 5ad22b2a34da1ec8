import { acceptCardSession, acceptRecharge, createPendingList, type PendingCardSession, type PendingRecharge } from "./pending_lists";
import { createTopupTracker, kFastPassMs, kPassCount, kRemoveBookedAfterMs, kSlowPassMs, type TrackerConfig } from "./topup_tracker";
import { cardTracking, rechargeTracking } from "./tracking_configs";

function memoryStorage(): Storage {
  const data = new Map<string, string>();
  return {
    length: 0,
    clear: () => data.clear(),
    getItem: (key) => data.get(key) ?? null,
    key: () => null,
    removeItem: (key) => void data.delete(key),
    setItem: (key, value) => void data.set(key, value),
  };
}

const t = () => (key: string, values?: Record<string, unknown>) => `${key}${values ? JSON.stringify(values) : ""}`;

function cardSetup(answers: Record<string, unknown | Error>) {
  const storage = memoryStorage();
  const list = createPendingList<PendingCardSession>({ key: "k", idOf: (e) => e.sessionId, accept: acceptCardSession, storage: () => storage });
  const announce = vi.fn();
  const deps = {
    txStatus: vi.fn(async (id: string) => {
      const answer = answers[id];
      if (answer instanceof Error) throw answer;
      return answer;
    }),
    refreshBalance: vi.fn(),
    refreshPending: vi.fn(),
  };
  const tracker = createTopupTracker(cardTracking(t, announce, list), deps);
  const add = (sessionId: string, amount = "20", createdAt = Date.now()) => list.getState().add({ sessionId, amount, createdAt, status: "submitted" });
  return { list, announce, deps, tracker, add, answers };
}

const statuses = (list: { getState(): { items: { status: string }[] } }) => list.getState().items.map((e) => e.status);

describe("top-up tracking", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("books a paid checkout, refreshes the balance and drops it 5 s later", async () => {
    const s = cardSetup({ cs_paid: { credited: true, pending: false } });
    s.add("cs_paid");
    s.tracker.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(statuses(s.list)).toEqual(["credited"]);
    expect(s.deps.refreshBalance).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(kRemoveBookedAfterMs);
    expect(s.list.getState().items).toEqual([]);
    expect(s.deps.refreshBalance).toHaveBeenCalledTimes(1);
    s.tracker.stop();
  });

  it.each([
    ["both credited and pending", { credited: true, pending: true }],
    ["neither", { credited: false, pending: false }],
    ["a failed query", new Error("offline")],
  ])("leaves an element unchanged on %s", async (_, answer) => {
    const s = cardSetup({ cs: answer });
    s.add("cs");
    s.tracker.start();
    await vi.advanceTimersByTimeAsync(kFastPassMs * 2);
    expect(statuses(s.list)).toEqual(["submitted"]);
    expect(s.deps.txStatus).toHaveBeenCalledTimes(3);
    s.tracker.stop();
  });

  it("announces a checkout seen by the service once, and the slow pass books it", async () => {
    const s = cardSetup({ cs: { credited: false, pending: true } });
    s.add("cs", "12.5");
    s.tracker.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(statuses(s.list)).toEqual(["optimistic"]);
    expect(s.announce).toHaveBeenCalledWith("credit.toast.stripeCardReceivedTitle", 'credit.toast.stripeCardReceivedDesc{"amount":"12.50"}');
    s.answers.cs = { credited: true, pending: false };
    await vi.advanceTimersByTimeAsync(kSlowPassMs);
    expect(statuses(s.list)).toEqual(["credited"]);
    expect(s.announce).toHaveBeenCalledTimes(1);
    s.tracker.stop();
  });

  it("keeps an element added or dismissed while a pass was waiting for its answers", async () => {
    let answer: (v: unknown) => void = () => {};
    const s = cardSetup({});
    s.deps.txStatus.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    s.add("first");
    s.add("gone");
    s.tracker.start();
    s.add("late");
    s.list.getState().remove("gone");
    answer({ credited: true, pending: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(s.list.getState().items.map((e) => e.sessionId).sort()).toEqual(["first", "late"]);
    s.tracker.stop();
  });

  it("stops asking after 30 fast passes and says so", async () => {
    const s = cardSetup({ cs: { credited: false, pending: false } });
    s.add("cs");
    s.tracker.start();
    expect(s.tracker.state.getState().asking).toBe(true);
    await vi.advanceTimersByTimeAsync(kFastPassMs * kPassCount * 2);
    expect(s.deps.txStatus).toHaveBeenCalledTimes(kPassCount);
    expect(s.tracker.state.getState().asking).toBe(false);
    await vi.advanceTimersByTimeAsync(kSlowPassMs * kPassCount);
    expect(statuses(s.list)).toEqual(["submitted"]);
    s.tracker.stop();
  });

  it("refreshes the pending record every 5 s while the list holds elements, and settles by its update time", async () => {
    const s = cardSetup({});
    s.add("older", "1", Date.parse("2026-01-01T00:00:00Z"));
    s.add("newer", "1", Date.parse("2026-01-03T00:00:00Z"));
    s.tracker.start();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(s.deps.refreshPending).toHaveBeenCalledTimes(1);
    s.tracker.reconcile("2026-01-02T00:00:00Z");
    s.tracker.reconcile("2026-01-02T00:00:00Z");
    s.tracker.reconcile("not a date");
    expect(s.list.getState().items.map((e) => e.sessionId)).toEqual(["newer"]);
    expect(s.deps.refreshBalance).toHaveBeenCalledTimes(1);
    s.tracker.stop();
  });

  it("marks a transfer booked before its hash was pasted as a duplicate", async () => {
    const list = createPendingList<PendingRecharge>({ key: "r", idOf: (e) => e.txHash, accept: acceptRecharge, storage: () => memoryStorage() });
    const config: TrackerConfig<PendingRecharge> = rechargeTracking(t, vi.fn(), list);
    const tracker = createTopupTracker(config, {
      txStatus: async (hash) => ({ credited: true, pending: false, processedAt: hash === "0xold" ? "2020-01-01T00:00:00Z" : "2999-01-01T00:00:00Z" }),
      refreshBalance: vi.fn(),
      refreshPending: vi.fn(),
    });
    for (const txHash of ["0xold", "0xnew"]) list.getState().add({ txHash, amount: "5", tokenSymbol: "USDC", chain: "Base", createdAt: Date.now(), status: "submitted" });
    tracker.start();
    await vi.advanceTimersByTimeAsync(kRemoveBookedAfterMs);
    expect(list.getState().items).toEqual([expect.objectContaining({ txHash: "0xold", status: "duplicate", processedAt: "2020-01-01T00:00:00Z" })]);
    tracker.stop();
  });
});
