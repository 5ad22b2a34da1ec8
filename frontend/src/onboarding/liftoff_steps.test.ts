import { describe, expect, it } from "vitest";

import { allowedPaths, dotState, kStartPosition, move, navBar, railProgress, stepAt, type Step } from "./liftoff_steps";

describe("guide steps", () => {
  it("moves one step at a time, clamped at both ends, remembering the direction", () => {
    let at = move(kStartPosition, -1);
    expect(at).toEqual({ index: 0, direction: -1 });
    for (let i = 0; i < 8; i++) at = move(at, 1);
    expect(stepAt(at)).toBe("done");
    expect(railProgress(at)).toBe(1);
    expect(stepAt(move(at, -1))).toBe("daemon");
  });

  it.each<[Step, { cli: boolean; pair: boolean }, ReturnType<typeof navBar>]>([
    ["welcome", { cli: true, pair: true }, { shown: false, skip: false, nextEnabled: true }],
    ["cli", { cli: false, pair: true }, { shown: true, skip: false, nextEnabled: false }],
    ["cli", { cli: true, pair: false }, { shown: true, skip: false, nextEnabled: true }],
    ["pair", { cli: true, pair: false }, { shown: true, skip: false, nextEnabled: false }],
    ["files", { cli: false, pair: false }, { shown: true, skip: true, nextEnabled: true }],
    ["daemon", { cli: false, pair: false }, { shown: true, skip: true, nextEnabled: true }],
    ["done", { cli: true, pair: true }, { shown: false, skip: false, nextEnabled: true }],
  ])("the bar on %s with %o", (step, ready, bar) => {
    expect(navBar(step, ready)).toEqual(bar);
  });

  it("marks the dots before the current step done", () => {
    expect((["cli", "pair", "files"] as const).map((dot) => dotState(dot, "pair"))).toEqual(["done", "active", "todo"]);
  });

  it("lists each allowed path once, read entries first", () => {
    expect(allowedPaths(["/b", "/a"], ["/a", "/c"])).toEqual(["/b", "/a", "/c"]);
  });
});
