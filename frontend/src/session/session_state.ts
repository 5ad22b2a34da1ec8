// The window's mirror of the backend's sign-in state, as pure transitions. The store
// wires these to the status poll, the two sign-in events and the user's actions.

// The status record of chat_refresh_status as the screens read it.
export interface RefreshStatus {
  has_session: boolean;
  had_session: boolean;
  identity_paired: boolean;
  last_expiry_reason: string | null;
}

export interface SsoResult {
  ok: boolean;
  error: string | null;
}

export interface SessionState {
  snapshot: RefreshStatus | null;
  // Why the user must sign in; non-null raises the sign-in card.
  reason: string | null;
  // The user closed the card: polls no longer raise a reason (events still do).
  dismissed: boolean;
  ssoBusy: boolean;
  ssoError: boolean;
  ssoStalled: boolean;
  initialized: boolean;
  firstPollComplete: boolean;
  // Signed out or the last sign-in failed: the reason shown stays frozen.
  loggedOut: boolean;
  justPaired: boolean;
}

export const initialSessionState: SessionState = {
  snapshot: null,
  reason: null,
  dismissed: false,
  ssoBusy: false,
  ssoError: false,
  ssoStalled: false,
  initialized: false,
  firstPollComplete: false,
  loggedOut: false,
  justPaired: false,
};

// The reason a status answer raises, or null to leave the current one alone; a poll
// never clears a reason.
function reasonFromStatus(status: RefreshStatus): string | null {
  if (status.last_expiry_reason) return status.last_expiry_reason;
  if (!status.has_session && status.identity_paired) return "session_expired";
  if (!status.has_session && status.had_session) return "missing_on_startup";
  return null;
}

export function afterPoll(state: SessionState, status: RefreshStatus): SessionState {
  const next = { ...state, snapshot: status, firstPollComplete: true };
  if (state.dismissed || state.loggedOut) return next;
  const reason = reasonFromStatus(status);
  return reason === null ? next : { ...next, reason };
}

export function afterExpired(state: SessionState, reason: string): SessionState {
  if (state.loggedOut) return state;
  return { ...state, dismissed: false, reason };
}

// What a failed sign-in result's error becomes as a reason.
export function reasonForFailedSignIn(error: string | null): string {
  const text = error ?? "";
  if (text === "") return "sso_failed";
  if (text === "state_mismatch") return "logged_out";
  if (text === "cli_not_installed") return "cli_missing";
  return text;
}

export function afterSsoResult(state: SessionState, result: SsoResult): SessionState {
  const settled = { ...state, dismissed: false, ssoBusy: false, ssoStalled: false };
  if (result.ok) {
    return { ...settled, reason: null, ssoError: false, loggedOut: false, justPaired: true };
  }
  return { ...settled, reason: reasonForFailedSignIn(result.error), ssoError: true, loggedOut: true, justPaired: false };
}

export function markExpired(state: SessionState, reason: string): SessionState {
  if (state.loggedOut) return state;
  return { ...state, dismissed: false, reason, justPaired: false };
}

// Closing the card. A card that cannot be closed offers no way to call this (see cardView);
// after a failed sign-in the window stays signed out with the card hidden until a sign-in
// starts again.
export function dismiss(state: SessionState): SessionState {
  return { ...state, dismissed: true, reason: null, justPaired: false };
}

export function signInStarted(state: SessionState): SessionState {
  return { ...state, ssoBusy: true, ssoError: false, ssoStalled: false, loggedOut: false };
}

export function signInBeginFailed(state: SessionState): SessionState {
  return { ...state, ssoBusy: false, ssoError: true, ssoStalled: false };
}

export function signInStalled(state: SessionState): SessionState {
  return state.ssoBusy ? { ...state, ssoStalled: true } : state;
}

// The window stops counting as signed in at once: screens that load account data on a
// sign-in must see the next account's sign-in as one, however soon it follows.
export function signedOut(state: SessionState): SessionState {
  return { ...state, snapshot: null, loggedOut: true, reason: "logged_out", dismissed: false, justPaired: false };
}

// How the sign-in card presents a state. `locked` cards cannot be closed: on first run
// and after a sign-out.
export interface CardView {
  visible: boolean;
  firstRun: boolean;
  signedOut: boolean;
  locked: boolean;
}

export function cardView(state: SessionState): CardView {
  const firstRun = state.reason === "first_run";
  const signedOutReason = state.reason === "logged_out";
  return {
    visible: state.reason !== null || state.justPaired,
    firstRun,
    signedOut: signedOutReason,
    locked: firstRun || signedOutReason,
  };
}
