// Keyboard focus for every modal dialog of the page (an element with aria-modal="true"),
// whichever screen draws it: when one appears, focus moves into it unless it is already
// there; Tab and Shift+Tab go round its own controls only, the newest dialog's when
// several are open; when it goes, focus returns to the control that had it before the
// dialog opened, if that control is still on the page.
//
// The web view draws no focus ring on a control that a script focuses, even in answer to
// Tab, and the trap moves every Tab's focus itself. So while the keyboard is what the
// user last used, each control that takes the focus carries kKeyboardFocus until it loses
// it, and the style sheet rings it as it rings :focus-visible.

const kModal = '[aria-modal="true"]';
export const kKeyboardFocus = "data-keyboard-focus";
const kModifierKeys = new Set(["Shift", "Control", "Alt", "Meta"]);
const kFocusable = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type='hidden'])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]",
  "[contenteditable='true']",
].join(",");

// The web view reports Shift+Tab with the key "Unidentified"; the key's place still
// says Tab.
function isTab(event: KeyboardEvent): boolean {
  return event.key === "Tab" || event.code === "Tab";
}

interface OpenModal {
  element: HTMLElement;
  opener: HTMLElement | null;
}

function shown(element: HTMLElement): boolean {
  if (element.closest("[hidden], [inert]") !== null) return false;
  return typeof element.checkVisibility === "function" ? element.checkVisibility({ visibilityProperty: true }) : true;
}

// The controls of a dialog that Tab stops at, in document order.
export function tabStops(dialog: HTMLElement): HTMLElement[] {
  return Array.from(dialog.querySelectorAll<HTMLElement>(kFocusable)).filter((element) => element.tabIndex >= 0 && shown(element));
}

function focusInto(dialog: HTMLElement) {
  const first = tabStops(dialog)[0];
  if (first !== undefined) {
    first.focus();
    return;
  }
  // A dialog without controls still takes the focus, so that Tab cannot leave it.
  if (!dialog.hasAttribute("tabindex")) dialog.setAttribute("tabindex", "-1");
  dialog.focus();
}

export function installModalFocus(doc: Document): () => void {
  const open: OpenModal[] = [];
  // The element that had the focus before the current one: a dialog that focuses one of
  // its own controls as it mounts has taken the focus by the time it is noticed.
  let current: HTMLElement | null = doc.activeElement instanceof HTMLElement ? doc.activeElement : null;
  let previous: HTMLElement | null = null;

  // A key press (other than a lone modifier) makes the keyboard the user's; a pointer
  // press makes it the pointer again.
  let keyboard = false;

  const onFocusIn = (event: FocusEvent) => {
    if (!(event.target instanceof HTMLElement)) return;
    if (keyboard) event.target.setAttribute(kKeyboardFocus, "");
    if (event.target === current) return;
    previous = current;
    current = event.target;
  };
  const onFocusOut = (event: FocusEvent) => {
    if (event.target instanceof HTMLElement) event.target.removeAttribute(kKeyboardFocus);
  };
  const onPointerDown = () => {
    keyboard = false;
  };

  const sync = () => {
    // Closed dialogs, newest first, so that nested ones hand the focus back in turn.
    for (let index = open.length - 1; index >= 0; index -= 1) {
      const modal = open[index]!;
      if (modal.element.isConnected && modal.element.matches(kModal)) continue;
      open.splice(index, 1);
      const active = doc.activeElement;
      const lost = active === null || active === doc.body || !active.isConnected || modal.element.contains(active);
      if (lost && modal.opener !== null && modal.opener.isConnected) modal.opener.focus();
    }
    for (const element of Array.from(doc.querySelectorAll<HTMLElement>(kModal))) {
      if (open.some((modal) => modal.element === element)) continue;
      const active = doc.activeElement instanceof HTMLElement && doc.activeElement !== doc.body ? doc.activeElement : null;
      const inside = active !== null && element.contains(active);
      const opener = inside ? previous : active;
      open.push({ element, opener: opener !== null && !element.contains(opener) ? opener : null });
      if (!inside) focusInto(element);
    }
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (!kModifierKeys.has(event.key)) keyboard = true;
    if (!isTab(event) || event.defaultPrevented) return;
    const top = open[open.length - 1];
    if (top === undefined || !top.element.isConnected) return;
    event.preventDefault();
    const stops = tabStops(top.element);
    if (stops.length === 0) {
      focusInto(top.element);
      return;
    }
    const at = stops.indexOf(doc.activeElement as HTMLElement);
    const next = at === -1 ? (event.shiftKey ? stops.length - 1 : 0) : (at + (event.shiftKey ? -1 : 1) + stops.length) % stops.length;
    stops[next]!.focus();
  };

  const observer = new MutationObserver(sync);
  observer.observe(doc.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["aria-modal"] });
  doc.addEventListener("focusin", onFocusIn, true);
  doc.addEventListener("focusout", onFocusOut, true);
  doc.addEventListener("pointerdown", onPointerDown, true);
  doc.addEventListener("mousedown", onPointerDown, true);
  doc.addEventListener("keydown", onKeyDown, true);
  sync();
  return () => {
    observer.disconnect();
    doc.removeEventListener("focusin", onFocusIn, true);
    doc.removeEventListener("focusout", onFocusOut, true);
    doc.removeEventListener("pointerdown", onPointerDown, true);
    doc.removeEventListener("mousedown", onPointerDown, true);
    doc.removeEventListener("keydown", onKeyDown, true);
  };
}
