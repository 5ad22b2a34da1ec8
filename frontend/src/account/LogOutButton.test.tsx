import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { BackendError } from "../backend/client";
import { I18nProvider, translate } from "../i18n";
import { createSessionStore, type SessionDeps } from "../session/session_store";
import { createToastQueue } from "../ui/toast_queue";
import { LogOutButton } from "./LogOutButton";

const en = (key: string) => translate("en", key);

function setUp(logout: SessionDeps["logout"] = async () => null) {
  const session = createSessionStore({
    refreshStatus: vi.fn(),
    ssoBegin: vi.fn(),
    logout: vi.fn(logout),
    openUrl: vi.fn(),
    onExpired: vi.fn(),
    onResult: vi.fn(),
    resetAccountStores: vi.fn(),
    debug: vi.fn(),
  });
  const toasts = createToastQueue();
  const onStart = vi.fn();
  render(
    <I18nProvider>
      <LogOutButton className="identity__logout" onStart={onStart} session={session} toasts={toasts} />
    </I18nProvider>,
  );
  return { session, toasts, onStart };
}

const logOut = () => fireEvent.click(screen.getByRole("button", { name: en("account.logout") }));

describe("the log-out button", () => {
  it("tells its host first, then signs out", async () => {
    const { session, toasts, onStart } = setUp();
    logOut();
    expect(onStart).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(session.getState()).toMatchObject({ loggedOut: true, reason: "logged_out" }));
    expect(toasts.getState().toasts).toEqual([]);
  });

  it.each([
    [new BackendError("identity_logout", { kind: "exit", code: 1, stderr: "keychain locked\n" }), "cli exited with 1: keychain locked"],
    [new BackendError("identity_logout", { kind: "not_installed" }), '{"kind":"not_installed"}'],
  ])("a refused sign-out shows the reason %#, stays signed out in the page (the backend has already dropped the session) and can be tried again", async (error, text) => {
    let calls = 0;
    const { session, toasts } = setUp(async () => {
      calls += 1;
      if (calls === 1) throw error;
      return null;
    });
    logOut();
    await waitFor(() => expect(toasts.getState().toasts).toHaveLength(1));
    expect(toasts.getState().toasts[0]).toMatchObject({ status: "error", title: en("account.logout"), description: text });
    expect(session.getState()).toMatchObject({ loggedOut: true, reason: "logged_out" });

    await waitFor(() => expect(screen.getByRole("button", { name: en("account.logout") })).toBeEnabled());
    logOut();
    await waitFor(() => expect(calls).toBe(2));
    expect(toasts.getState().toasts).toHaveLength(1);
  });
});
