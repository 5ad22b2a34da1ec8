import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { createPageRoot } from "./page_root";

describe("createPageRoot", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    document.body.replaceChildren();
  });

  it("listens for wheel events on the body, for every other event on the container, and still hands both to handlers", () => {
    const container = document.createElement("div");
    document.body.append(container);
    const onBody = vi.spyOn(document.body, "addEventListener");
    const onContainer = vi.spyOn(container, "addEventListener");
    const root = createPageRoot(container);

    expect(onContainer.mock.calls.map(([type]) => type)).not.toContain("wheel");
    expect(onContainer.mock.calls.map(([type]) => type)).toContain("click");
    expect(onBody.mock.calls.map(([type]) => type)).toEqual(["wheel", "wheel"]);  // bubbling and capturing
    expect(Object.hasOwn(container, "addEventListener")).toBe(false);

    const seen: string[] = [];
    act(() => root.render(<button type="button" onWheel={() => seen.push("wheel")} onClick={() => seen.push("click")} />));
    const button = container.querySelector("button");
    button?.dispatchEvent(new WheelEvent("wheel", { bubbles: true }));
    button?.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    expect(seen).toEqual(["wheel", "click"]);
    act(() => root.unmount());
  });
});
