import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { Conversation } from "../backend/records";
import { I18nProvider } from "../i18n";
import { FakeBridge, installBridge } from "../test/fake_bridge";
import { useMainLayout, type LayoutDeps } from "./useMainLayout";

const thread = (id: string, last: number): Conversation => ({ id, title: id, created_at: 0, last_activity_at: last, is_pinned: false, pinned_at: null });
const wrapper = ({ children }: { children: ReactNode }) => <I18nProvider>{children}</I18nProvider>;

function mount(lists: (Conversation[] | Error)[]) {
  let n = 0;
  const deps: LayoutDeps = {
    threadsList: vi.fn(async () => {
      const next = lists[Math.min(n++, lists.length - 1)];
      if (next instanceof Error) throw next;
      return next ?? [];
    }),
    isBlank: () => true,
    newId: () => `fresh-${n}`,
    now: () => 5,
  };
  const hook = renderHook(() => useMainLayout(deps), { wrapper });
  return { hook, deps, state: () => hook.result.current[0], actions: () => hook.result.current[1] };
}

const settle = () => act(async () => vi.advanceTimersByTimeAsync(1));

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "debug").mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

describe("main layout", () => {
  it("selects the most recent thread on mount, and after deleting it the next most recent", async () => {
    const { state, actions } = mount([[thread("a", 1), thread("b", 2)], [thread("a", 1), thread("b", 2)]]);
    await settle();
    expect(state().activeId).toBe("b");
    act(() => actions().onDeleted("b"));
    await settle();
    expect(state()).toMatchObject({ activeId: "a", refreshKey: 1 });
  });

  it("keeps the selection when the list after a delete fails", async () => {
    const { state, actions } = mount([[thread("a", 1), thread("b", 2)], new Error("network")]);
    await settle();
    act(() => actions().onDeleted("a"));
    await settle();
    expect(state()).toMatchObject({ activeId: "b", refreshKey: 0 });
  });

  it("a failed first list selects nothing", async () => {
    const { state } = mount([new Error("auth_required")]);
    await settle();
    expect(state()).toMatchObject({ activeId: null, firstListDone: false });
  });

  it("a successful sign-in reloads the list but keeps the thread already shown", async () => {
    const bridge = new FakeBridge();
    installBridge(bridge);
    const { state, deps } = mount([[thread("a", 1)], [thread("z", 9)]]);
    await settle();
    await act(async () => bridge.emit("sso:result", { ok: true, error: null }));
    await settle();
    expect(deps.threadsList).toHaveBeenCalledTimes(2);
    expect(state()).toMatchObject({ activeId: "a", refreshKey: 1, firstListDone: true });
  });
});
