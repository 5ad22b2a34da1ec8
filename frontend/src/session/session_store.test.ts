import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createSessionStore, kPollIntervalMs, kStallAfterMs, type SessionDeps } from "./session_store";
import type { RefreshStatus, SsoResult } from "./session_state";

const live: RefreshStatus = { has_session: true, had_session: true, identity_paired: true, last_expiry_reason: null };
const signedOutStatus: RefreshStatus = { has_session: false, had_session: false, identity_paired: false, last_expiry_reason: "logged_out" };

// A promise the test settles when it chooses.
function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => (resolve = res));
  return { promise, resolve };
}

function fakeDeps(patch: Partial<SessionDeps> = {}) {
  const handlers: { expired?: (p: { reason: string }) => void; result?: (p: SsoResult) => void } = {};
  const deps = {
    refreshStatus: vi.fn(async () => live),
    ssoBegin: vi.fn(async () => "https://signin.example/cli-auth?state=n1"),
    logout: vi.fn(async () => null),
    openUrl: vi.fn(async () => null),
    onExpired: vi.fn(async (h: (p: { reason: string }) => void) => {
      handlers.expired = h;
      return () => {};
    }),
    onResult: vi.fn(async (h: (p: SsoResult) => void) => {
      handlers.result = h;
      return () => {};
    }),
    resetAccountStores: vi.fn(),
    debug: vi.fn(),
    ...patch,
  } satisfies SessionDeps;
  return { deps, handlers };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("SessionStore", () => {
  it("starts polling and listening once, however often init runs", async () => {
    const { deps } = fakeDeps();
    const store = createSessionStore(deps);
    store.getState().init();
    store.getState().init();
    await vi.advanceTimersByTimeAsync(0);
    expect(deps.refreshStatus).toHaveBeenCalledTimes(1);
    expect(deps.onExpired).toHaveBeenCalledTimes(1);
    expect(store.getState().firstPollComplete).toBe(true);

    await vi.advanceTimersByTimeAsync(kPollIntervalMs * 2);
    expect(deps.refreshStatus).toHaveBeenCalledTimes(3);
  });

  it("a failing poll changes nothing and the next one still runs", async () => {
    const { deps } = fakeDeps({ refreshStatus: vi.fn().mockRejectedValueOnce("db locked").mockResolvedValue(live) });
    const store = createSessionStore(deps);
    store.getState().init();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().firstPollComplete).toBe(false);
    expect(deps.debug).toHaveBeenCalledWith("chatRefreshStatus failed:", "db locked");
    await vi.advanceTimersByTimeAsync(kPollIntervalMs);
    expect(store.getState().snapshot).toEqual(live);
  });

  it("a failing listen is logged and the poll carries on", async () => {
    const { deps } = fakeDeps({ onResult: vi.fn().mockRejectedValue("gone") });
    const store = createSessionStore(deps);
    store.getState().init();
    await vi.advanceTimersByTimeAsync(0);
    expect(deps.debug).toHaveBeenCalledWith("sso:result listen failed:", "gone");
    expect(store.getState().firstPollComplete).toBe(true);
  });

  describe("browser sign-in", () => {
    it("opens the URL, stalls after 120 s still busy, and a result ends it", async () => {
      const { deps, handlers } = fakeDeps();
      const store = createSessionStore(deps);
      store.getState().init();
      await store.getState().reSso();
      expect(deps.openUrl).toHaveBeenCalledWith("https://signin.example/cli-auth?state=n1");
      expect(store.getState()).toMatchObject({ ssoBusy: true, ssoStalled: false });

      await vi.advanceTimersByTimeAsync(kStallAfterMs);
      expect(store.getState()).toMatchObject({ ssoBusy: true, ssoStalled: true });

      handlers.result?.({ ok: true, error: null });
      expect(store.getState()).toMatchObject({ ssoBusy: false, ssoStalled: false, justPaired: true });
    });

    it("a result cancels the stall timer, and a retry restarts it from zero", async () => {
      const { deps, handlers } = fakeDeps();
      const store = createSessionStore(deps);
      store.getState().init();
      await store.getState().reSso();
      await vi.advanceTimersByTimeAsync(kStallAfterMs - 1);
      await store.getState().reSso();
      await vi.advanceTimersByTimeAsync(kStallAfterMs - 1);
      expect(store.getState().ssoStalled).toBe(false);
      expect(deps.ssoBegin).toHaveBeenCalledTimes(2);

      handlers.result?.({ ok: false, error: "state_mismatch" });
      await vi.advanceTimersByTimeAsync(kStallAfterMs);
      expect(store.getState()).toMatchObject({ ssoStalled: false, ssoError: true, reason: "logged_out" });
    });

    it.each([
      ["the browser is never heard from", {}],
      ["the sign-in URL never comes", { ssoBegin: vi.fn(() => new Promise<string>(() => {})) }],
      ["opening the browser never answers", { openUrl: vi.fn(() => new Promise(() => {})) }],
    ])("stalls after 120 s, still busy and offering a retry, when %s", async (_, patch) => {
      const { deps } = fakeDeps(patch);
      const store = createSessionStore(deps);
      void store.getState().reSso();
      await vi.advanceTimersByTimeAsync(kStallAfterMs - 1);
      expect(store.getState()).toMatchObject({ ssoBusy: true, ssoStalled: false });
      await vi.advanceTimersByTimeAsync(1);
      expect(store.getState()).toMatchObject({ ssoBusy: true, ssoStalled: true });
    });

    it("a failure of an attempt that a newer one replaced leaves the newer one alone", async () => {
      let refuseFirst!: (reason: unknown) => void;
      const openUrl = vi
        .fn()
        .mockImplementationOnce(() => new Promise((_, reject) => (refuseFirst = reject)))
        .mockResolvedValue(null);
      const { deps } = fakeDeps({ openUrl });
      const store = createSessionStore(deps);
      const first = store.getState().reSso();
      await vi.advanceTimersByTimeAsync(0);
      await store.getState().reSso();
      refuseFirst("opener gone");
      await first;
      expect(store.getState()).toMatchObject({ ssoBusy: true, ssoError: false });
      await vi.advanceTimersByTimeAsync(kStallAfterMs);
      expect(store.getState()).toMatchObject({ ssoBusy: true, ssoStalled: true });
    });

    it.each([
      ["the sign-in URL cannot be had", { ssoBegin: vi.fn().mockRejectedValue("no nonce") }],
      ["the browser cannot be opened", { openUrl: vi.fn().mockRejectedValue("url outside scope") }],
    ])("shows the error but stays signed in when %s", async (_, patch) => {
      const { deps } = fakeDeps(patch);
      const store = createSessionStore(deps);
      await store.getState().reSso();
      await vi.advanceTimersByTimeAsync(kStallAfterMs);
      expect(store.getState()).toMatchObject({ ssoBusy: false, ssoError: true, ssoStalled: false, loggedOut: false });
    });

    it("starting a sign-in clears the signed-out state", async () => {
      const { deps } = fakeDeps();
      const store = createSessionStore(deps);
      store.setState({ loggedOut: true, reason: "logged_out" });
      await store.getState().reSso();
      expect(store.getState().loggedOut).toBe(false);
    });
  });

  describe("sign-out", () => {
    it("shows the signed-out card at once and clears the account stores after the backend signed out", async () => {
      const { deps, handlers } = fakeDeps();
      const store = createSessionStore(deps);
      store.getState().init();
      await vi.advanceTimersByTimeAsync(0);
      const done = store.getState().clearAuth();
      expect(store.getState()).toMatchObject({ loggedOut: true, reason: "logged_out" });
      expect(deps.resetAccountStores).not.toHaveBeenCalled();
      await done;
      expect(deps.resetAccountStores).toHaveBeenCalledTimes(1);

      handlers.expired?.({ reason: "session_expired" });
      expect(store.getState().reason).toBe("logged_out");
    });

    it("drops the signed-in flag at once, and no status answer sent before the sign-out ended raises it again", async () => {
      const answers: ReturnType<typeof deferred<RefreshStatus>>[] = [];
      const logout = deferred<null>();
      const { deps } = fakeDeps({
        refreshStatus: vi.fn(() => {
          answers.push(deferred<RefreshStatus>());
          return answers[answers.length - 1]!.promise;
        }),
        logout: vi.fn(() => logout.promise),
      });
      const store = createSessionStore(deps);
      store.getState().init();
      answers[0]!.resolve(live);
      await vi.advanceTimersByTimeAsync(kPollIntervalMs);
      expect(store.getState().snapshot?.has_session).toBe(true);

      const done = store.getState().clearAuth();
      expect(store.getState().snapshot?.has_session).not.toBe(true);
      // Sent before the sign-out, and while the backend was still signing out.
      await vi.advanceTimersByTimeAsync(kPollIntervalMs);
      answers[1]!.resolve(live);
      logout.resolve(null);
      await done;
      answers[2]!.resolve(live);
      await vi.advanceTimersByTimeAsync(0);
      expect(store.getState().snapshot?.has_session).not.toBe(true);

      await vi.advanceTimersByTimeAsync(kPollIntervalMs);
      answers[3]!.resolve(signedOutStatus);
      await vi.advanceTimersByTimeAsync(0);
      expect(store.getState().snapshot).toEqual(signedOutStatus);
    });

    it("a sign-in started while the sign-out is still ending begins once it has ended", async () => {
      const logout = deferred<null>();
      const { deps } = fakeDeps({ logout: vi.fn(() => logout.promise) });
      const store = createSessionStore(deps);
      store.getState().init();
      const out = store.getState().clearAuth();
      const signIn = store.getState().reSso();
      await vi.advanceTimersByTimeAsync(0);
      expect(deps.ssoBegin).not.toHaveBeenCalled();
      expect(store.getState()).toMatchObject({ ssoBusy: true, loggedOut: true, reason: "logged_out" });

      logout.resolve(null);
      await out;
      await signIn;
      expect(deps.ssoBegin).toHaveBeenCalledTimes(1);
      expect(store.getState()).toMatchObject({ ssoBusy: true, loggedOut: false });
    });

    it("a successful sign-in asks for the status at once, and an answer sent before it cannot bring the card back", async () => {
      const answers: ReturnType<typeof deferred<RefreshStatus>>[] = [];
      const { deps, handlers } = fakeDeps({
        refreshStatus: vi.fn(() => {
          answers.push(deferred<RefreshStatus>());
          return answers[answers.length - 1]!.promise;
        }),
      });
      const store = createSessionStore(deps);
      store.getState().init();
      answers[0]!.resolve(live);
      await vi.advanceTimersByTimeAsync(0);
      await store.getState().clearAuth();
      await store.getState().reSso();
      // Sent while the backend still held the sign-out's reason.
      await vi.advanceTimersByTimeAsync(kPollIntervalMs);
      expect(answers).toHaveLength(2);

      handlers.result?.({ ok: true, error: null });
      expect(answers).toHaveLength(3);
      answers[2]!.resolve(live);
      answers[1]!.resolve(signedOutStatus);
      await vi.advanceTimersByTimeAsync(0);
      expect(store.getState()).toMatchObject({ reason: null, snapshot: live });
    });

    it("a sign-in that ends before the backend's sign-out answers clears the stores then, not after its own data was asked for", async () => {
      const logout = deferred<null>();
      const { deps, handlers } = fakeDeps({ logout: vi.fn(() => logout.promise) });
      const store = createSessionStore(deps);
      store.getState().init();
      await vi.advanceTimersByTimeAsync(0);
      const done = store.getState().clearAuth();
      handlers.result?.({ ok: true, error: null });
      expect(deps.resetAccountStores).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(0);
      expect(store.getState().snapshot).toEqual(live);

      logout.resolve(null);
      await done;
      expect(deps.resetAccountStores).toHaveBeenCalledTimes(1);
      expect(store.getState()).toMatchObject({ reason: null, loggedOut: false });
    });

    it("rejects and keeps the account stores when the backend's sign-out fails", async () => {
      const { deps } = fakeDeps({ logout: vi.fn().mockRejectedValue({ kind: "not_installed" }) });
      const store = createSessionStore(deps);
      await expect(store.getState().clearAuth()).rejects.toEqual({ kind: "not_installed" });
      expect(deps.resetAccountStores).not.toHaveBeenCalled();
      expect(store.getState()).toMatchObject({ loggedOut: true, reason: "logged_out" });
    });
  });
});
