import { useEffect, useRef } from "react";
import { useStore } from "zustand";

import { commands } from "../backend/commands";
import { listen } from "../backend/events";
import { pagePlatform } from "../shell/page_platform";
import { resetAccountStores } from "./account_stores";
import { createSessionStore, type SessionActions, type SessionStore } from "./session_store";
import type { SessionState } from "./session_state";

// A session store over the live backend; the page makes one.
export const createPageSessionStore = (): SessionStore =>
  createSessionStore({
    refreshStatus: () => commands.chatRefreshStatus(),
    ssoBegin: async () => String(await commands.identitySsoBegin()),
    logout: () => commands.identityLogout(),
    openUrl: (url) => pagePlatform.openUrl(url),
    onExpired: (handler) => listen("sso:expired", handler),
    onResult: (handler) => listen("sso:result", handler),
    resetAccountStores,
    debug: (message, detail) => console.debug(message, detail),
  });

export const sessionStore: SessionStore = createPageSessionStore();

type Session = SessionState & SessionActions;

export function useSession<T>(select: (session: Session) => T, store: SessionStore = sessionStore): T {
  return useStore(store, select);
}

export interface SsoSignIn {
  start: () => Promise<void>;
  busy: boolean;
  error: boolean;
}

// A browser sign-in for a screen that wants to hear how it ended: `onDone(true)` after
// success, `onDone(false)` after a failure.
export function useSsoSignIn(onDone: (ok: boolean) => void, store: SessionStore = sessionStore): SsoSignIn {
  const busy = useStore(store, (s) => s.ssoBusy);
  const error = useStore(store, (s) => s.ssoError);
  const start = useStore(store, (s) => s.reSso);
  const wasBusy = useRef(busy);
  const latest = useRef(onDone);
  useEffect(() => {
    latest.current = onDone;
  });
  useEffect(() => {
    if (wasBusy.current && !busy) latest.current(!error);
    wasBusy.current = busy;
  }, [busy, error]);
  return { start, busy, error };
}
