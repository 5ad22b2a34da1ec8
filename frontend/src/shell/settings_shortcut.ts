import { useEffect } from "react";

// Typing a comma in a field is text, not the shortcut.
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName) || target.isContentEditable;
}

export function isSettingsShortcut(event: Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "target">): boolean {
  return event.key === "," && (event.metaKey || event.ctrlKey) && !isTypingTarget(event.target);
}

export function useSettingsShortcut(openSettings: () => void, target: Window = window): void {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!isSettingsShortcut(event)) return;
      event.preventDefault();
      openSettings();
    };
    target.addEventListener("keydown", onKey);
    return () => target.removeEventListener("keydown", onKey);
  }, [openSettings, target]);
}
