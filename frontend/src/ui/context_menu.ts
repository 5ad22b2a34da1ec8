// Which right-clicks open the page's own menu, and where it goes. The native menu stays
// for everything else.

export interface Point {
  x: number;
  y: number;
}

export type MenuRequest =
  | { kind: "link"; at: Point; url: string }
  | { kind: "composer"; at: Point; input: HTMLTextAreaElement; selected: string; start: number; end: number }
  | { kind: "text"; at: Point; selected: string };

export interface MenuScope {
  // The conversation's message list and the composer's input area.
  messageList: string;
  composer: string;
  // The absolute URL a link's target resolves to, or null when it does not resolve.
  resolveLink: (href: string) => string | null;
}

export const kMenuWidth = 220;
export const kMenuHeight = 180;

export function classifyRightClick(target: EventTarget | null, at: Point, selection: string, scope: MenuScope): MenuRequest | null {
  if (!(target instanceof Element)) return null;
  const inList = target.closest(scope.messageList) !== null;

  const link = target.closest("a[href]");
  if (link && inList) {
    const url = scope.resolveLink(link.getAttribute("href") ?? "");
    if (url !== null) return { kind: "link", at, url };
  }

  if (target instanceof HTMLTextAreaElement && target.closest(scope.composer) !== null) {
    const start = target.selectionStart;
    const end = target.selectionEnd;
    return { kind: "composer", at, input: target, selected: target.value.slice(start, end), start, end };
  }

  if (selection !== "" && inList) return { kind: "text", at, selected: selection };
  return null;
}

// Keeps the whole menu inside the window.
export function placeMenu(at: Point, viewport: { width: number; height: number }): Point {
  return {
    x: Math.max(0, Math.min(at.x, viewport.width - kMenuWidth)),
    y: Math.max(0, Math.min(at.y, viewport.height - kMenuHeight)),
  };
}

export interface Spliced {
  value: string;
  caret: number;
}

export function splice(value: string, start: number, end: number, insert: string): Spliced {
  return { value: value.slice(0, start) + insert + value.slice(end), caret: start + insert.length };
}

// Writes a text area's value the way typing does, so a controlled input's owner hears it.
export function replaceInputText(input: HTMLTextAreaElement, next: Spliced): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")?.set;
  if (setter) setter.call(input, next.value);
  else input.value = next.value;
  input.setSelectionRange(next.caret, next.caret);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}
