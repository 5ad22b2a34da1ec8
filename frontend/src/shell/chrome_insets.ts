import type { ChromeInsets } from "../backend/records";

// The window buttons' place, so the page keeps its own controls clear of them. Values
// that are not positive numbers leave the style sheet's fallbacks in charge.
function setInset(root: HTMLElement, property: string, value: number): void {
  if (Number.isFinite(value) && value > 0) root.style.setProperty(property, `${value}px`);
  else root.style.removeProperty(property);
}

export function applyChromeInsets(root: HTMLElement, insets: Pick<ChromeInsets, "left" | "top" | "fullscreen">): void {
  if (insets.fullscreen) {
    // Full screen hides the buttons: the last insets stay for when it ends.
    root.setAttribute("data-window-fullscreen", "");
    return;
  }
  root.removeAttribute("data-window-fullscreen");
  setInset(root, "--chrome-inset-left", insets.left);
  setInset(root, "--chrome-inset-top", insets.top);
}
