import { describe, expect, it, vi } from "vitest";

import { profileErrorMessage, profileState } from "./profile";
import { createProfileStore, kProfileFreshMs } from "./profile_store";

const held = { userInfoId: "123", agentName: "Kite" };

function setUp(fetch: () => Promise<unknown> = async () => held) {
  let now = 1_000_000;
  const deps = { fetch: vi.fn(fetch), now: () => now };
  const store = createProfileStore(deps);
  return { store, deps, advance: (ms: number) => (now += ms) };
}

describe("ProfileStore.fetchProfile", () => {
  it.each([
    ["no profile held", null, 0, false, 1],
    ["a fresh profile", held, kProfileFreshMs - 1, false, 0],
    ["a profile a minute old", held, kProfileFreshMs, false, 1],
    ["a fresh profile, forced", held, 0, true, 1],
  ] as const)("with %s calls the backend %i time(s)", async (_, profile, age, force, calls) => {
    const { store, deps, advance } = setUp();
    store.setState({ profile, fetchedAt: profile ? 1_000_000 : null });
    advance(age);
    await store.getState().fetchProfile(force);
    expect(deps.fetch).toHaveBeenCalledTimes(calls);
  });

  it("runs one fetch at a time, forced or not", async () => {
    let answer: (value: unknown) => void = () => {};
    const { store, deps } = setUp(() => new Promise((resolve) => (answer = resolve)));
    const first = store.getState().fetchProfile();
    await store.getState().fetchProfile(true);
    expect(store.getState().isFetching).toBe(true);
    answer(held);
    await first;
    expect(deps.fetch).toHaveBeenCalledTimes(1);
    expect(store.getState()).toMatchObject({ profile: held, fetchedAt: 1_000_000, isFetching: false, error: null });
  });

  it("keeps the held profile when a refresh fails, and a later success clears the error", async () => {
    const { store, deps } = setUp();
    store.setState({ profile: held, fetchedAt: 0 });
    deps.fetch.mockRejectedValueOnce({ kind: "network", detail: "offline" });
    await store.getState().fetchProfile();
    expect(store.getState()).toMatchObject({ profile: held, error: { kind: "network", detail: "offline" }, isFetching: false });
    await store.getState().fetchProfile(true);
    expect(store.getState().error).toBeNull();
  });

  it.each([null, "profile", [held]])("takes a reply %j that is no record as a failure", async (reply) => {
    const { store } = setUp(async () => reply);
    await store.getState().fetchProfile();
    expect(store.getState().profile).toBeNull();
    expect(store.getState().error).toBeInstanceOf(Error);
  });

  it("clear empties it for the next account", async () => {
    const { store } = setUp();
    await store.getState().fetchProfile();
    store.getState().clear();
    expect(store.getState()).toMatchObject({ profile: null, fetchedAt: null, error: null });
  });

  it("drops a reply that lands after a clear, and lets the next account fetch at once", async () => {
    const answers: ((value: unknown) => void)[] = [];
    const { store, deps } = setUp(() => new Promise((resolve) => answers.push(resolve)));
    const stale = store.getState().fetchProfile();
    store.getState().clear();
    const next = store.getState().fetchProfile();
    answers[0]?.({ userInfoId: "first" });
    await stale;
    expect(store.getState()).toMatchObject({ profile: null, isFetching: true });
    answers[1]?.({ userInfoId: "second" });
    await next;
    expect(deps.fetch).toHaveBeenCalledTimes(2);
    expect(store.getState().profile).toEqual({ userInfoId: "second" });
  });
});

describe("what the account sections show", () => {
  it.each([
    [held, { kind: "network" }, "ok"],
    [null, { kind: "network" }, "error"],
    [null, "offline", "error"],
    [null, null, "loading"],
  ] as const)("profile %j with error %j is %s", (profile, error, state) => {
    expect(profileState(profile, error)).toBe(state);
  });

  it.each([
    [new Error("the profile reply is not an object"), "the profile reply is not an object"],
    ["container not ready", "container not ready"],
    [{ kind: "server", status: 500, detail: "boom" }, '{"kind":"server","status":500,"detail":"boom"}'],
  ])("the message of %j is %s", (error, message) => {
    expect(profileErrorMessage(error)).toBe(message);
  });
});
