import { describe, expect, it, vi } from "vitest";

import { createAgentConfigStore, kAgentConfigFreshMs, type AgentConfigEntry } from "./agent_config_store";

const records: Record<AgentConfigEntry, unknown> = {
  advisor: { enabled: true, model: "m", maxTakeoverTurns: 3 },
  delegate: { enabled: false, models: ["a"] },
  hooks: { enabled: true },
};

function setUp(get: (entry: AgentConfigEntry) => Promise<unknown> = async (entry) => records[entry]) {
  let now = 5_000_000;
  const deps = { get: vi.fn(get), now: () => now };
  return { store: createAgentConfigStore(deps), deps, advance: (ms: number) => (now += ms) };
}

describe("AgentConfigStore.fetchAll", () => {
  it("reads all three and keeps the records whole; a second read within a minute asks nothing", async () => {
    const { store, deps, advance } = setUp();
    await store.getState().fetchAll();
    expect(store.getState().entries.advisor).toEqual({ data: records.advisor, fetchedAt: 5_000_000 });
    expect(store.getState().entries.hooks.data).toEqual({ enabled: true });
    advance(kAgentConfigFreshMs - 1);
    await store.getState().fetchAll();
    expect(deps.get).toHaveBeenCalledTimes(3);
    advance(1);
    await store.getState().fetchAll();
    expect(deps.get).toHaveBeenCalledTimes(6);
  });

  it("keeps every entry unchanged when one of the three fails, and stores that failure", async () => {
    const { store } = setUp();
    await store.getState().fetchAll();
    const before = store.getState().entries;
    const refused = { kind: "server", status: 503, detail: "no container" };
    const failing = setUp(async (entry) => (entry === "hooks" ? Promise.reject(refused) : records[entry]));
    failing.store.setState({ entries: before });
    await failing.store.getState().fetchAll(true);
    expect(failing.store.getState()).toMatchObject({ entries: before, error: refused, isFetching: false });
  });

  it("takes a reply without an enabled flag as a failure", async () => {
    const { store } = setUp(async () => ({ model: "x" }));
    await store.getState().fetchAll();
    expect(store.getState().entries.advisor.data).toBeNull();
    expect(store.getState().error).toBeInstanceOf(Error);
  });

  it("clear empties the entries and drops a read still on the way", async () => {
    let answer: () => void = () => {};
    const gate = new Promise<void>((resolve) => (answer = resolve));
    const { store } = setUp(async (entry) => {
      await gate;
      return records[entry];
    });
    const stale = store.getState().fetchAll();
    store.getState().clear();
    answer();
    await stale;
    expect(store.getState().entries.advisor.data).toBeNull();
    expect(store.getState().isFetching).toBe(false);
  });

  it("applyLocal replaces one entry's record and keeps its time", async () => {
    const { store } = setUp();
    await store.getState().fetchAll();
    store.getState().applyLocal("delegate", { enabled: true, models: ["a"] });
    expect(store.getState().entries.delegate).toEqual({ data: { enabled: true, models: ["a"] }, fetchedAt: 5_000_000 });
  });
});
