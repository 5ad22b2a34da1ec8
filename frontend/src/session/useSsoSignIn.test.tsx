import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { useSsoSignIn } from "./session";
import { createSessionStore } from "./session_store";

const store = () =>
  createSessionStore({
    refreshStatus: vi.fn(),
    ssoBegin: vi.fn(async () => "https://signin.example"),
    logout: vi.fn(),
    openUrl: vi.fn(async () => null),
    onExpired: vi.fn(),
    onResult: vi.fn(),
    resetAccountStores: vi.fn(),
    debug: vi.fn(),
  });

describe("useSsoSignIn", () => {
  it.each<[string, boolean, boolean]>([
    ["success", false, true],
    ["failure", true, false],
  ])("reports a sign-in that ended in %s once, when it stops being busy", (_, error, ok) => {
    const session = store();
    const onDone = vi.fn();
    renderHook(() => useSsoSignIn(onDone, session));
    act(() => session.setState({ ssoBusy: true }));
    expect(onDone).not.toHaveBeenCalled();
    act(() => session.setState({ ssoBusy: false, ssoError: error }));
    act(() => session.setState({ ssoError: error }));
    expect(onDone.mock.calls).toEqual([[ok]]);
  });
});
