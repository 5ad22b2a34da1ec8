import { describe, expect, it, vi } from "vitest";

import { createReferralStore, kReferralFreshMs } from "./referral_store";

const withCode = { userId: "u1", myReferralCode: "RABC123", invitedBy: null, hasBoundInviter: false, canBind: true };
const invitees = { inviterUid: "u1", invitees: [], inviteeCount: 0, totalBonusEarned: 0 };

function setUp(status: () => Promise<unknown> = async () => withCode) {
  let now = 9_000_000;
  const deps = { status: vi.fn(status), invitees: vi.fn(async () => invitees), now: () => now };
  return { store: createReferralStore(deps), deps, advance: (ms: number) => (now += ms) };
}

describe("ReferralStore", () => {
  it("reuses a status for a minute, then asks again; force always asks", async () => {
    const { store, deps, advance } = setUp();
    await store.getState().fetchStatus();
    advance(kReferralFreshMs - 1);
    await store.getState().fetchStatus();
    expect(deps.status).toHaveBeenCalledTimes(1);
    await store.getState().fetchStatus(true);
    advance(kReferralFreshMs);
    await store.getState().fetchStatus();
    expect(deps.status).toHaveBeenCalledTimes(3);
  });

  it("asks for invitees only once the status carries the user's own code", async () => {
    const { store, deps } = setUp(async () => ({ ...withCode, myReferralCode: null }));
    await store.getState().fetchInvitees();
    await store.getState().fetchStatus();
    await store.getState().fetchInvitees();
    expect(deps.invitees).not.toHaveBeenCalled();
    store.setState({ status: withCode });
    await store.getState().fetchInvitees();
    expect(store.getState()).toMatchObject({ invitees, error: { status: null, invitees: null } });
  });

  it("keeps the old status when a refresh fails, and each error slot apart", async () => {
    const { store, deps } = setUp();
    await store.getState().fetchStatus();
    deps.status.mockRejectedValueOnce({ kind: "server", status: 500 });
    await store.getState().fetchStatus(true);
    expect(store.getState()).toMatchObject({ status: withCode, error: { status: { kind: "server", status: 500 }, invitees: null } });
  });

  it("clear empties both records and drops a status still on the way", async () => {
    let answer: (value: unknown) => void = () => {};
    const { store } = setUp(() => new Promise((resolve) => (answer = resolve)));
    const stale = store.getState().fetchStatus();
    store.getState().clear();
    answer(withCode);
    await stale;
    expect(store.getState()).toMatchObject({ status: null, statusFetchedAt: null, isFetching: { status: false, invitees: false } });
  });
});
