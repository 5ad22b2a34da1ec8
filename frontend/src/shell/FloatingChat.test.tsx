import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { I18nProvider, translate } from "../i18n";
import { FloatingChat } from "./FloatingChat";
import { kFloatingSizeKey } from "./floating_size";
import type { PagePlatform, WindowSize } from "./page_platform";

function platform(inner: WindowSize | Error): PagePlatform {
  return {
    openUrl: vi.fn(async () => {}),
    startDragging: vi.fn(async () => {}),
    closeWindow: vi.fn(async () => {}),
    innerSize: vi.fn(async () => {
      if (inner instanceof Error) throw inner;
      return inner;
    }),
    setSize: vi.fn(async () => {}),
  };
}

function open(hash: string, p: PagePlatform, stored: string | null = null) {
  localStorage.clear();
  if (stored !== null) localStorage.setItem(kFloatingSizeKey, stored);
  render(
    <I18nProvider>
      <FloatingChat hash={hash} platform={p} storage={localStorage} />
    </I18nProvider>,
  );
}

describe("floating chat window", () => {
  it("restores a stored size on open, and waits with Loading… without a conversation", () => {
    const p = platform({ width: 400, height: 400 });
    open("#floating-chat", p, '{"w":420,"h":640}');
    expect(p.setSize).toHaveBeenCalledWith({ width: 420, height: 640 });
    expect(screen.getByText(translate("en", "app.loading"))).toBeInTheDocument();
  });

  it.each<[string, WindowSize | Error, string | null]>([
    ["keeps a size of at least 300 by 300", { width: 480, height: 520 }, '{"w":480,"h":520}'],
    ["keeps nothing at 299 by 500", { width: 299, height: 500 }, null],
    ["closes even when the size cannot be read", new Error("no window"), null],
  ])("on close %s", async (_, inner, stored) => {
    const p = platform(inner);
    open("#floating-chat?conv=c1", p);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Close" })));
    expect(localStorage.getItem(kFloatingSizeKey)).toBe(stored);
    expect(p.closeWindow).toHaveBeenCalledTimes(1);
  });

  it("drags the window by its bar with the primary button, not from the close button", () => {
    const p = platform({ width: 400, height: 400 });
    open("#floating-chat?conv=c1", p);
    fireEvent.mouseDown(screen.getByRole("button", { name: "Close" }), { button: 0 });
    fireEvent.mouseDown(document.querySelector(".floating-chat__dragbar")!, { button: 2 });
    expect(p.startDragging).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.querySelector(".floating-chat__dragbar")!, { button: 0 });
    expect(p.startDragging).toHaveBeenCalledTimes(1);
    // The bar carries the product's icon before its title.
    expect(document.querySelector(".floating-chat__dragbar > .brand-mark + .floating-chat__title")).toBeInTheDocument();
  });
});
