import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { I18nProvider, translate } from "../i18n";
import { kPairedShownMs, SignInCard } from "./SignInCard";
import type { SessionState } from "./session_state";
import { createSessionStore, type SessionDeps } from "./session_store";

const en = (key: string) => translate("en", key);

function setUp(state: Partial<SessionState>, patch: Partial<SessionDeps> = {}, pair = vi.fn(async () => null)) {
  const deps: SessionDeps = {
    refreshStatus: vi.fn(async () => ({ has_session: false, had_session: false, identity_paired: false, last_expiry_reason: null })),
    ssoBegin: vi.fn(async () => "https://signin.example/x"),
    logout: vi.fn(async () => null),
    openUrl: vi.fn(async () => null),
    onExpired: vi.fn(async () => () => {}),
    onResult: vi.fn(async () => () => {}),
    resetAccountStores: vi.fn(),
    debug: vi.fn(),
    ...patch,
  };
  const store = createSessionStore(deps);
  store.setState(state);
  render(
    <I18nProvider>
      <SignInCard store={store} pair={pair} />
    </I18nProvider>,
  );
  return { store, deps, pair };
}

const button = (key: string) => screen.queryByRole("button", { name: en(key) });
const present = (keys: string[]) => keys.filter((key) => button(key) !== null);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("SignInCard by reason", () => {
  const secondary = ["login.legacyLink", "login.ctaDifferent", "login.dismiss"];
  it.each<[string, Partial<SessionState>, string, string | null, string[]]>([
    ["first run", { reason: "first_run" }, "login.title", null, ["login.legacyLink"]],
    ["signed out", { reason: "logged_out", loggedOut: true }, "login.title", "login.reason.logged_out", []],
    ["expired session", { reason: "session_expired" }, "login.title.expired", "login.reason.session_expired", ["login.ctaDifferent", "login.dismiss"]],
    ["refused refresh", { reason: "refresh_failed" }, "login.title.expired", "login.reason.refresh_failed", ["login.ctaDifferent", "login.dismiss"]],
    ["rejected bootstrap", { reason: "bootstrap_rejected" }, "login.title.expired", "login.reason.bootstrap_rejected", ["login.ctaDifferent", "login.dismiss"]],
    ["unreadable session", { reason: "missing_on_startup" }, "login.title.expired", "login.reason.missing_on_startup", ["login.ctaDifferent", "login.dismiss"]],
    // A failed sign-in leaves the window signed out; its card can still be closed.
    ["tool missing at sign-in", { reason: "cli_missing", loggedOut: true, ssoError: true }, "login.title.expired", "login.body", ["login.ctaDifferent", "login.dismiss"]],
    ["a failure text", { reason: "exit 1: refused", loggedOut: true, ssoError: true }, "login.title.expired", "login.body", ["login.ctaDifferent", "login.dismiss"]],
  ])("%s", (_, state, heading, body, buttons) => {
    setUp(state);
    expect(screen.getByRole("heading")).toHaveTextContent(en(heading));
    if (body === null) expect(document.querySelector(".signin__body")).toBeNull();
    else expect(document.querySelector(".signin__body")).toHaveTextContent(en(body));
    expect(button("login.cta")).toBeInTheDocument();
    expect(present(secondary)).toEqual(buttons);
    expect(screen.getByRole("alert")).toHaveTextContent(state.ssoError ? en("login.error") : /^$/);
  });

  const escape = () => fireEvent.keyDown(document, { key: "Escape" });
  const backdrop = () => fireEvent.click(screen.getByRole("dialog").parentElement!);
  it.each<[string, Partial<SessionState>, string, () => void, boolean]>([
    ["an expired session", { reason: "session_expired" }, "Escape", escape, true],
    ["an expired session", { reason: "session_expired" }, "a backdrop click", backdrop, true],
    ["first run", { reason: "first_run" }, "Escape", escape, false],
    ["first run", { reason: "first_run" }, "a backdrop click", backdrop, false],
    ["a busy sign-in", { reason: "session_expired", ssoBusy: true }, "Escape", escape, false],
    ["a failed sign-in", { reason: "cli_missing", loggedOut: true, ssoError: true }, "Escape", escape, true],
    ["a sign-out", { reason: "logged_out", loggedOut: true }, "Escape", escape, false],
  ])("for %s, %s closes the card: %s", (_, state, _how, act_, closes) => {
    const { store } = setUp(state);
    act_();
    expect(store.getState().reason === null).toBe(closes);
  });
});

describe("SignInCard actions", () => {
  it("shows the waiting line, then the stalled text with Try again", async () => {
    const { store, deps } = setUp({ reason: "session_expired" });
    await act(async () => fireEvent.click(button("login.cta")!));
    expect(screen.getByRole("status", { name: "" })).toHaveTextContent(en("login.busy.waiting"));

    await act(async () => vi.advanceTimersByTime(120_000));
    expect(screen.getByText(en("login.busy.stalled"))).toBeInTheDocument();
    await act(async () => fireEvent.click(button("login.cta.retry")!));
    expect(deps.ssoBegin).toHaveBeenCalledTimes(2);
    expect(store.getState().ssoStalled).toBe(false);
  });

  it("Use a different account signs out, then opens a fresh sign-in even when the sign-out fails", async () => {
    const { deps } = setUp({ reason: "session_expired" }, { logout: vi.fn().mockRejectedValue({ kind: "exit", code: 1 }) });
    await act(async () => fireEvent.click(button("login.ctaDifferent")!));
    expect(deps.logout).toHaveBeenCalled();
    expect(deps.openUrl).toHaveBeenCalledWith("https://signin.example/x");
  });

  it("pairs a pasted bundle on first run and then hides the card", async () => {
    const { store, pair } = setUp({ reason: "first_run" });
    fireEvent.click(button("login.legacyLink")!);
    const submit = button("legacy.submit")!;
    expect(submit).toBeDisabled();
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "  kestrelon_abc \n" } });
    await act(async () => fireEvent.click(submit));
    expect(pair).toHaveBeenCalledWith("kestrelon_abc");
    expect(store.getState()).toMatchObject({ reason: null, dismissed: true });
  });

  it("a rejected bundle shows the error and keeps the text", async () => {
    setUp({ reason: "first_run" }, {}, vi.fn().mockRejectedValue({ kind: "exit", code: 1, stderr: "expired" }));
    fireEvent.click(button("login.legacyLink")!);
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "kestrelon_old" } });
    await act(async () => fireEvent.click(button("legacy.submit")!));
    expect(screen.getAllByRole("alert")[0]).toHaveTextContent(en("legacy.error"));
    expect(screen.getByRole("textbox")).toHaveValue("kestrelon_old");
  });

  it("shows Paired for 1.5 s after a sign-in, even when it arrived before the card mounted", () => {
    const { store } = setUp({ justPaired: true });
    expect(screen.getByRole("heading")).toHaveTextContent(en("login.paired.title"));
    act(() => vi.advanceTimersByTime(kPairedShownMs));
    expect(store.getState().justPaired).toBe(false);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });
});
