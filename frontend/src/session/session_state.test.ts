import { describe, expect, it } from "vitest";

import {
  afterExpired,
  afterPoll,
  afterSsoResult,
  cardView,
  dismiss,
  initialSessionState,
  markExpired,
  signedOut,
  type RefreshStatus,
  type SessionState,
} from "./session_state";

const status = (patch: Partial<RefreshStatus>): RefreshStatus => ({
  has_session: true,
  had_session: true,
  identity_paired: true,
  last_expiry_reason: null,
  ...patch,
});
const state = (patch: Partial<SessionState> = {}): SessionState => ({ ...initialSessionState, ...patch });

describe("status poll", () => {
  it.each<[string, Partial<RefreshStatus>, string | null]>([
    ["a live session raises nothing", {}, null],
    ["no session while the tool is paired", { has_session: false }, "session_expired"],
    ["the recorded reason wins", { has_session: false, last_expiry_reason: "refresh_failed" }, "refresh_failed"],
    ["a row that cannot be read", { has_session: false, identity_paired: false }, "missing_on_startup"],
    ["nothing at all (first run)", { has_session: false, had_session: false, identity_paired: false }, null],
  ])("%s", (_, answer, reason) => {
    const next = afterPoll(state(), status(answer));
    expect(next.reason).toBe(reason);
    expect(next.firstPollComplete).toBe(true);
    expect(next.snapshot).toEqual(status(answer));
  });

  it.each<[string, Partial<SessionState>]>([
    ["dismissed", { dismissed: true }],
    ["signed out", { loggedOut: true, reason: "logged_out" }],
    ["a reason already set", { reason: "first_run" }],
  ])("leaves the reason alone when %s", (_, before) => {
    const next = afterPoll(state(before), status({ has_session: true }));
    expect(next.reason).toBe(before.reason ?? null);
  });

  it("keeps the card hidden after Dismiss through any number of expired polls", () => {
    let s = dismiss(state({ reason: "session_expired" }));
    for (let i = 0; i < 3; i++) s = afterPoll(s, status({ has_session: false }));
    expect(s.reason).toBeNull();
    s = afterExpired(s, "refresh_failed");
    expect(s).toMatchObject({ reason: "refresh_failed", dismissed: false });
  });
});

describe("sign-in events", () => {
  it.each<[string | null, string]>([
    ["state_mismatch", "logged_out"],
    ["cli_not_installed", "cli_missing"],
    [null, "sso_failed"],
    ["", "sso_failed"],
    ["login refused: bad code", "login refused: bad code"],
  ])("a failed result with error %j becomes reason %j and signs out", (error, reason) => {
    const next = afterSsoResult(state({ ssoBusy: true, ssoStalled: true, dismissed: true }), { ok: false, error });
    expect(next).toMatchObject({ reason, loggedOut: true, ssoError: true, ssoBusy: false, ssoStalled: false, dismissed: false });
  });

  it("a successful result clears the reason and the signed-out state and shows Paired", () => {
    const before = state({ reason: "logged_out", loggedOut: true, ssoBusy: true, ssoError: true });
    expect(afterSsoResult(before, { ok: true, error: null })).toMatchObject({
      reason: null,
      loggedOut: false,
      ssoBusy: false,
      ssoError: false,
      justPaired: true,
    });
  });

  it("a signed-out window keeps its reason through sso:expired and markExpired", () => {
    const out = signedOut(state({ justPaired: true }));
    expect(out).toMatchObject({ reason: "logged_out", loggedOut: true, justPaired: false });
    expect(afterExpired(out, "session_expired").reason).toBe("logged_out");
    expect(markExpired(out, "first_run").reason).toBe("logged_out");
  });

  it("dismiss closes the card after a failed sign-in, and the window stays signed out", () => {
    const failed = afterSsoResult(state(), { ok: false, error: "cli_not_installed" });
    expect(dismiss(failed)).toMatchObject({ reason: null, dismissed: true, loggedOut: true });
  });
});

describe("the sign-in card", () => {
  it.each<[string, Partial<SessionState>, Partial<ReturnType<typeof cardView>>]>([
    ["hidden with no reason", {}, { visible: false, locked: false }],
    ["shown for Paired", { justPaired: true }, { visible: true }],
    ["locked on first run", { reason: "first_run" }, { visible: true, firstRun: true, locked: true }],
    ["locked when signed out", { reason: "logged_out", loggedOut: true }, { signedOut: true, locked: true }],
    ["closable for an expired session", { reason: "session_expired" }, { visible: true, locked: false }],
    ["closable after a failed sign-in", { reason: "cli_missing", loggedOut: true }, { signedOut: false, locked: false }],
  ])("%s", (_, patch, view) => {
    expect(cardView(state(patch))).toMatchObject(view);
  });
});
