import { createCreditStore, creditSummary, type CreditDeps, type CreditState } from "./credit_store";
import { formatMoney } from "./money";
import { freeCreditsHint } from "./balance_text";

function makeStore(answers: Partial<Record<"balance" | "pending" | "migration", () => Promise<unknown>>> = {}) {
  let now = 1_000_000;
  const calls: string[] = [];
  const warn = vi.fn();
  const fetch = (name: "balance" | "pending" | "migration") => () => {
    calls.push(name);
    return answers[name]?.() ?? Promise.resolve({ creditBalance: 1 });
  };
  const deps: CreditDeps = {
    fetch: { balance: fetch("balance"), pending: fetch("pending"), migration: fetch("migration") },
    now: () => now,
    warn,
  };
  return { store: createCreditStore(deps), calls, warn, advance: (ms: number) => (now += ms) };
}

describe("credit store", () => {
  it("reuses a fresh balance unless forced, and refreshes a stale one", async () => {
    const { store, calls, advance } = makeStore();
    await store.getState().refresh("balance");
    await store.getState().refresh("balance");
    expect(calls).toEqual(["balance"]);
    await store.getState().refresh("balance", true);
    advance(30_000);
    await store.getState().refresh("balance");
    expect(calls).toEqual(["balance", "balance", "balance"]);
  });

  it("keeps the last balance on a failure, logs it and clears the error on the next success", async () => {
    let fail = false;
    const { store, warn } = makeStore({ balance: () => (fail ? Promise.reject({ kind: "network" }) : Promise.resolve({ creditBalance: 3 })) });
    await store.getState().refresh("balance");
    fail = true;
    await store.getState().refresh("balance", true);
    expect(store.getState().balance.data).toEqual({ creditBalance: 3 });
    expect(store.getState().error).toEqual({ kind: "network" });
    expect(warn).toHaveBeenCalledWith("[credit] fetchBalance failed:", { kind: "network" });
    expect(creditSummary(store.getState()).hasError).toBe(false);
    fail = false;
    await store.getState().refresh("balance", true);
    expect(store.getState().error).toBeNull();
  });

  it("runs one combined refresh at a time and reports none of its failures", async () => {
    let release: (v: unknown) => void = () => {};
    const { store, calls } = makeStore({
      balance: () => new Promise((resolve) => (release = resolve)),
      pending: () => Promise.reject(new Error("down")),
    });
    const first = store.getState().refreshAll(true);
    await store.getState().refreshAll(true);
    expect(store.getState().isFetching).toBe(true);
    release({ creditBalance: 2, containerId: "c" });
    await first;
    expect(calls.sort()).toEqual(["balance", "migration", "pending"]);
    expect(store.getState()).toMatchObject({ isFetching: false, error: null, pending: { data: null } });
    expect(store.getState().balance.data).toEqual({ creditBalance: 2, containerId: "c" });
  });

  it("forgets the account at sign-out", async () => {
    const { store } = makeStore();
    await store.getState().refreshAll(true);
    store.getState().clear();
    expect(creditSummary(store.getState()).hasLoaded).toBe(false);
  });

  it.each<[string, (state: CreditState) => Promise<void>]>([
    ["a balance refresh", (state) => state.refresh("balance", true)],
    ["a combined refresh", (state) => state.refreshAll(true)],
  ])("after a sign-out, %s for the old account never lands on the next one", async (_, run) => {
    const answers: ((value: unknown) => void)[] = [];
    const { store } = makeStore({ balance: () => new Promise((resolve) => answers.push(resolve)) });
    const old = run(store.getState());
    store.getState().clear();
    const next = run(store.getState());
    expect(answers).toHaveLength(2);
    answers[1]!({ creditBalance: 7 });
    await next;
    answers[0]!({ creditBalance: 99 });
    await old;
    expect(store.getState().balance.data).toEqual({ creditBalance: 7 });
  });

  it.each([
    ["an older balance", { creditBalance: 99 }],
    ["an older failure", new Error("logged out")],
  ])("%s answering after a newer one changes nothing", async (_, late) => {
    const answers: { resolve(value: unknown): void; reject(error: unknown): void }[] = [];
    const { store } = makeStore({ balance: () => new Promise((resolve, reject) => answers.push({ resolve, reject })) });
    const older = store.getState().refresh("balance", true);
    const newer = store.getState().refresh("balance", true);
    answers[1]!.resolve({ creditBalance: 7 });
    await newer;
    if (late instanceof Error) answers[0]!.reject(late);
    else answers[0]!.resolve(late);
    await older;
    expect(store.getState()).toMatchObject({ balance: { data: { creditBalance: 7 } }, error: null });
  });
});

describe("credit summary", () => {
  const summaryOf = (record: Record<string, unknown> | null, error: unknown = null) =>
    creditSummary({ balance: { data: record, fetchedAt: record ? 1 : null }, error });

  it.each([
    [-7, "0.00", { isZeroBalance: true, isLowBalance: false }, "($0.00 free credits remaining)"],
    [0.2, "5.20", { isZeroBalance: false, isFullSafetyNet: true }, "(incl. $5.00 free credits)"],
    [-4.5, "0.50", { isLowBalance: true }, "($0.50 free credits remaining)"],
    [-5, "0.00", { isZeroBalance: true }, "($0.00 free credits remaining)"],
  ])("a service balance of %s shows $%s", (creditBalance, shown, flags, hint) => {
    const summary = summaryOf({ creditBalance, totalRecharged: 0 });
    expect(formatMoney(summary.balance, 2)).toBe(shown);
    expect(summary).toMatchObject(flags);
    expect(freeCreditsHint(summary)).toBe(hint);
  });

  it("shows no hint once the account topped up, and an error only without a record", () => {
    expect(freeCreditsHint(summaryOf({ creditBalance: 1, totalRecharged: 10 }))).toBeNull();
    expect(summaryOf(null, "down")).toMatchObject({ hasError: true, hasLoaded: false });
    expect(summaryOf({ creditBalance: 1 }, "down").hasError).toBe(false);
  });
});
