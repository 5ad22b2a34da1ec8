import { createStore, type StoreApi } from "zustand/vanilla";

import {
  afterExpired,
  afterPoll,
  afterSsoResult,
  dismiss,
  initialSessionState,
  markExpired,
  signedOut,
  signInBeginFailed,
  signInStalled,
  signInStarted,
  type RefreshStatus,
  type SessionState,
  type SsoResult,
} from "./session_state";

export const kPollIntervalMs = 3000;
export const kStallAfterMs = 120_000;

type Unlisten = () => void;

// What the store needs of the backend and the page, so tests hand in fakes.
export interface SessionDeps {
  refreshStatus(): Promise<RefreshStatus>;
  ssoBegin(): Promise<string>;
  logout(): Promise<unknown>;
  openUrl(url: string): Promise<unknown>;
  onExpired(handler: (payload: { reason: string }) => void): Promise<Unlisten>;
  onResult(handler: (payload: SsoResult) => void): Promise<Unlisten>;
  // Clears the stores that hold the signed-out account's data.
  resetAccountStores(): void;
  debug(message: string, detail: unknown): void;
}

export interface SessionActions {
  init(): void;
  markExpired(reason: string): void;
  dismiss(): void;
  reSso(): Promise<void>;
  clearAuth(): Promise<void>;
  clearJustPaired(): void;
}

export type SessionStore = StoreApi<SessionState & SessionActions>;

export function createSessionStore(deps: SessionDeps): SessionStore {
  let stallTimer: ReturnType<typeof setTimeout> | undefined;
  const cancelStall = () => {
    if (stallTimer !== undefined) clearTimeout(stallTimer);
    stallTimer = undefined;
  };
  // Changes whenever the sign-in state does (a sign-out starting or ending, a sign-in
  // result): a status answer sent before then describes an account that is gone.
  let epoch = 0;
  // The backend's sign-out while it runs: its last steps would undo a sign-in made meanwhile.
  let signingOut: Promise<unknown> | undefined;
  // Counts browser sign-ins started; only the latest may end its own attempt.
  let attempts = 0;
  // Counts sign-ins that succeeded: a sign-in that ends while a sign-out is still ending
  // belongs to the next account, whose stores the sign-out's end must not clear.
  let signIns = 0;

  return createStore<SessionState & SessionActions>()((set, get) => {
    const apply = (transition: (state: SessionState) => SessionState) => set((state) => transition(state));

    const poll = () => {
      const sentIn = epoch;
      deps.refreshStatus().then(
        (status) => {
          if (sentIn === epoch) apply((state) => afterPoll(state, status));
        },
        (error: unknown) => deps.debug("chatRefreshStatus failed:", error),
      );
    };

    return {
      ...initialSessionState,

      init() {
        if (get().initialized) return;
        set({ initialized: true });
        poll();
        setInterval(poll, kPollIntervalMs);
        deps
          .onExpired((payload) => apply((state) => afterExpired(state, payload.reason)))
          .catch((error: unknown) => deps.debug("sso:expired listen failed:", error));
        deps
          .onResult((payload) => {
            cancelStall();
            epoch += 1;
            if (payload.ok) {
              signIns += 1;
              // The backend's sign-out may answer after this: the stores are cleared now,
              // before the next account's data is asked for, instead of then.
              if (signingOut !== undefined) deps.resetAccountStores();
            }
            apply((state) => afterSsoResult(state, payload));
            // The new session is stored before its result is sent; screens waiting for it
            // need not wait for the next poll.
            if (payload.ok) poll();
          })
          .catch((error: unknown) => deps.debug("sso:result listen failed:", error));
      },

      markExpired(reason) {
        apply((state) => markExpired(state, reason));
      },

      dismiss() {
        apply(dismiss);
      },


      async reSso() {
        cancelStall();
        attempts += 1;
        const attempt = attempts;
        if (signingOut !== undefined) {
          // Busy at once, but still signed out until the backend has finished signing out.
          set({ ssoBusy: true, ssoError: false, ssoStalled: false });
          await signingOut.catch(() => undefined);
          if (attempt !== attempts) return;
        }
        cancelStall();
        apply(signInStarted);
        // Armed before the backend and the browser are asked: when either never answers, the
        // user still gets the stalled text and a way to try again.
        stallTimer = setTimeout(() => {
          stallTimer = undefined;
          apply(signInStalled);
        }, kStallAfterMs);
        try {
          const url = await deps.ssoBegin();
          if (attempt !== attempts) return;
          await deps.openUrl(url);
        } catch (error) {
          deps.debug("browser sign-in failed to start:", error);
          // A newer attempt owns the card and the timer now.
          if (attempt !== attempts) return;
          cancelStall();
          apply(signInBeginFailed);
        }
      },

      async clearAuth() {
        epoch += 1;
        apply(signedOut);
        const signInsBefore = signIns;
        const logout = deps.logout();
        signingOut = logout;
        try {
          await logout;
        } finally {
          epoch += 1;
          if (signingOut === logout) signingOut = undefined;
        }
        if (signIns === signInsBefore) deps.resetAccountStores();
      },

      clearJustPaired() {
        set({ justPaired: false });
      },
    };
  });
}
