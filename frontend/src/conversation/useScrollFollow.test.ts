import { renderHook } from "@testing-library/react";

import { useScrollFollow } from "./useScrollFollow";

// A list whose height reads are counted: each read lays the page out.
function measuredList(height: number) {
  const list = document.createElement("div");
  let reads = 0;
  Object.defineProperty(list, "scrollHeight", {
    get: () => {
      reads += 1;
      return height;
    },
  });
  Object.defineProperty(list, "clientHeight", { get: () => 100 });
  return { list, reads: () => reads };
}

describe("following the end of the list", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] }));
  afterEach(() => vi.useRealTimers());

  it("moves to the bottom once per frame, however many changes the frame brings", () => {
    const { list, reads } = measuredList(900);
    const hook = renderHook(({ change }) => useScrollFollow({ current: list }, { current: null }, [change]), { initialProps: { change: 0 } });
    for (let change = 1; change <= 5; change += 1) hook.rerender({ change });
    expect(reads()).toBe(0);
    vi.advanceTimersToNextFrame();
    expect(reads()).toBe(1);
    expect(list.scrollTop).toBe(900);
  });

  it("stays where the user scrolled up to", () => {
    const { list } = measuredList(900);
    const hook = renderHook(({ change }) => useScrollFollow({ current: list }, { current: null }, [change]), { initialProps: { change: 0 } });
    vi.advanceTimersToNextFrame();
    list.scrollTop = 300;  // 900 - 300 - 100 leaves far more than the slack below
    hook.result.current();
    hook.rerender({ change: 1 });
    vi.advanceTimersToNextFrame();
    expect(list.scrollTop).toBe(300);
  });
});
