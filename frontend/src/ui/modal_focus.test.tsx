import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { installModalFocus, kKeyboardFocus } from "./modal_focus";

// A page with a control behind, a dialog it opens and, inside that, a dialog of its own.
function Page({ autoFocusInner = false }: { autoFocusInner?: boolean }) {
  const [outer, setOuter] = useState(false);
  const [inner, setInner] = useState(false);
  return (
    <>
      <button type="button">behind</button>
      <button type="button" onClick={() => setOuter(true)}>
        open
      </button>
      {outer && (
        <div role="dialog" aria-modal="true" aria-label="outer">
          <h2>Outer</h2>
          <button type="button" onClick={() => setInner(true)}>
            nested
          </button>
          <button type="button" disabled>
            disabled
          </button>
          <button
            type="button"
            onClick={() => {
              setInner(false);
              setOuter(false);
            }}
          >
            close all
          </button>
          {inner && (
            <div role="dialog" aria-modal="true" aria-label="inner">
              <input aria-label="code" autoFocus={autoFocusInner} />
              <button type="button" onClick={() => setInner(false)}>
                inner close
              </button>
            </div>
          )}
        </div>
      )}
      <button type="button">after</button>
    </>
  );
}

const focused = () => (document.activeElement as HTMLElement | null)?.textContent || document.activeElement?.getAttribute("aria-label");
const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Tab", shiftKey });

let uninstall: () => void;
beforeEach(() => {
  uninstall = installModalFocus(document);
});
afterEach(() => uninstall());

async function click(name: string) {
  await act(async () => {
    const control = screen.getByRole("button", { name });
    control.focus();
    fireEvent.click(control);
  });
}

describe("modal dialog focus", () => {
  it("moves into a dialog as it opens, goes round its controls only, and returns to the opener", async () => {
    render(<Page />);
    await click("open");
    expect(focused()).toBe("nested");
    const seen = [0, 1, 2, 3].map(() => {
      tab();
      return focused();
    });
    expect(seen).toEqual(["close all", "nested", "close all", "nested"]);
    tab(true);
    expect(focused()).toBe("close all");
    await click("close all");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(focused()).toBe("open");
  });

  it.each([
    ["takes the focus itself", false],
    ["focuses its own field as it mounts", true],
  ])("keeps Tab inside the newest of two dialogs when that one %s, and hands focus back in turn", async (_, autoFocusInner) => {
    render(<Page autoFocusInner={autoFocusInner} />);
    await click("open");
    await click("nested");
    expect(focused()).toBe("code");
    tab();
    expect(focused()).toBe("inner close");
    tab();
    expect(focused()).toBe("code");
    await click("inner close");
    expect(focused()).toBe("nested");
  });

  it("gives focus back to the page's control when both dialogs close at once", async () => {
    render(<Page />);
    await click("open");
    await click("nested");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "close all" })));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(focused()).toBe("open");
  });

  it("marks each control the keyboard reaches for its ring, and no control a pointer reaches", async () => {
    render(<Page />);
    const marked = () => [...document.querySelectorAll(`[${kKeyboardFocus}]`)].map((element) => element.textContent || element.getAttribute("aria-label"));
    // Opened with the pointer: the first control has the focus but no ring.
    fireEvent.pointerDown(screen.getByRole("button", { name: "open" }));
    await click("open");
    expect(focused()).toBe("nested");
    expect(marked()).toEqual([]);
    // Every Tab, also the one that wraps round, leaves the ring on the control it reached.
    for (const expected of ["close all", "nested", "close all"]) {
      tab();
      expect([focused(), marked()]).toEqual([expected, [expected]]);
    }
    tab(true);
    expect(marked()).toEqual(["nested"]);
    // Enter opens the inner dialog: its field takes the focus with a ring.
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "nested" })));
    expect([focused(), marked()]).toEqual(["code", ["code"]]);
    // A press of the pointer on a control takes the ring away.
    fireEvent.pointerDown(screen.getByRole("button", { name: "inner close" }));
    await click("inner close");
    expect(focused()).toBe("nested");
    expect(marked()).toEqual([]);
  });

  it("keeps Shift+Tab inside as the web view reports it, with no key name but the Tab key's place", async () => {
    render(<Page />);
    await click("open");
    expect(focused()).toBe("nested");
    const shiftTab = fireEvent.keyDown(document.activeElement!, { key: "Unidentified", code: "Tab", shiftKey: true });
    expect(shiftTab).toBe(false);
    expect(focused()).toBe("close all");
  });

  it("leaves Tab alone while no dialog is open", () => {
    render(<Page />);
    screen.getByRole("button", { name: "behind" }).focus();
    expect(fireEvent.keyDown(document.activeElement!, { key: "Tab" })).toBe(true);
  });
});
