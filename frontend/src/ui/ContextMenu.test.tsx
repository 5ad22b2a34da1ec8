import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { I18nProvider, translate } from "../i18n";
import type { ClipboardService } from "./clipboard";
import { kCloseAfterCopyMs, ContextMenu } from "./ContextMenu";
import { classifyRightClick, placeMenu, type MenuScope } from "./context_menu";

const en = (key: string) => translate("en", key);

// Relative preview links resolve against the preview host; other relative targets do not.
const scope: MenuScope = {
  messageList: ".messages",
  composer: ".composer",
  resolveLink: (href) => (href.startsWith("/preview/") ? `https://preview.example${href}` : href.startsWith("https://") ? href : null),
};

function page() {
  document.body.innerHTML = `
    <div class="messages"><p id="para">hello <a id="preview" href="/preview/p1">p</a> <a id="local" href="notes.md">n</a></p></div>
    <a id="outside" href="https://x.example">x</a>
    <div class="composer"><textarea id="input"></textarea></div>`;
  const input = document.getElementById("input") as HTMLTextAreaElement;
  return { input, el: (id: string) => document.getElementById(id)! };
}

describe("right-click classification", () => {
  const at = { x: 5, y: 6 };
  it.each<[string, string, string, string | null]>([
    ["a relative preview link in the messages", "preview", "", "link:https://preview.example/preview/p1"],
    ["a link that does not resolve", "local", "", null],
    ["a link outside the messages", "outside", "", null],
    ["selected message text", "para", "hello", "text:hello"],
    ["an empty spot without a selection", "para", "", null],
    ["the composer", "input", "", "composer:"],
  ])("%s", (_, id, selection, expected) => {
    const { el } = page();
    const found = classifyRightClick(el(id), at, selection, scope);
    const shown = found === null ? null : `${found.kind}:${found.kind === "link" ? found.url : found.selected}`;
    expect(shown).toBe(expected);
  });

  it.each<[{ x: number; y: number }, { x: number; y: number }]>([
    [{ x: 100, y: 100 }, { x: 100, y: 100 }],
    [{ x: 990, y: 790 }, { x: 780, y: 620 }],
  ])("places a menu opened at %o at %o in a 1000 by 800 window", (point, placed) => {
    expect(placeMenu(point, { width: 1000, height: 800 })).toEqual(placed);
  });
});

describe("context menu", () => {
  let clipboard: ClipboardService;
  let written: string[];
  beforeEach(() => {
    vi.useFakeTimers();
    written = [];
    clipboard = { writeText: vi.fn(async (text: string) => (written.push(text), { ok: true, bytes: text.length, backend: "nspasteboard" })), readText: vi.fn(async () => "") };
  });
  afterEach(() => vi.useRealTimers());

  function open(target: Element, menuScope = scope) {
    render(
      <I18nProvider>
        <ContextMenu {...menuScope} clipboard={clipboard} openUrl={vi.fn(async () => null)} />
      </I18nProvider>,
      { container: document.body.appendChild(document.createElement("div")) },
    );
    fireEvent.contextMenu(target, { clientX: 10, clientY: 10 });
  }

  it("copies a link, marks it copied and closes 700 ms later", async () => {
    const { el } = page();
    open(el("preview"));
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: en("linkCtx.copyLink") })));
    expect(written).toEqual(["https://preview.example/preview/p1"]);
    expect(screen.getByRole("menuitem", { name: en("linkCtx.copied") })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(kCloseAfterCopyMs));
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
  });

  it("cuts the composer's selection and tells the composer", async () => {
    const { input } = page();
    input.value = "keep CUT this";
    input.setSelectionRange(5, 9);
    const heard = vi.fn();
    input.addEventListener("input", heard);
    open(input);
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: en("ctxMenu.cut") })));
    expect(written).toEqual(["CUT "]);
    expect(input.value).toBe("keep this");
    expect(input.selectionStart).toBe(5);
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it("disables Cut and Copy without a selection; Paste of an empty clipboard changes nothing", async () => {
    const { input } = page();
    input.value = "text";
    input.setSelectionRange(4, 4);
    open(input);
    expect(screen.getByRole("menuitem", { name: en("ctxMenu.cut") })).toBeDisabled();
    expect(screen.getByRole("menuitem", { name: en("ctxMenu.copy") })).toBeDisabled();
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: en("ctxMenu.paste") })));
    expect(input.value).toBe("text");
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
  });

  it("pastes over the selection with the caret after the text", async () => {
    const { input } = page();
    clipboard.readText = vi.fn(async () => "NEW");
    input.value = "a old b";
    input.setSelectionRange(2, 5);
    open(input);
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: en("ctxMenu.paste") })));
    expect(input.value).toBe("a NEW b");
    expect(input.selectionStart).toBe(5);
  });

  it.each<[string, () => void]>([
    ["Escape", () => fireEvent.keyDown(document, { key: "Escape" })],
    ["a press outside", () => fireEvent.mouseDown(document.body)],
    ["a scroll", () => fireEvent.scroll(document)],
    ["the window losing focus", () => fireEvent.blur(window)],
  ])("closes on %s", (_, action) => {
    const { el } = page();
    open(el("preview"));
    expect(screen.getByRole("menu")).toBeInTheDocument();
    act(action);
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
  });

  it("leaves other right-clicks to the page", () => {
    const { el } = page();
    open(el("outside"));
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
  });
});
