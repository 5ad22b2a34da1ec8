import { useEffect } from "react";

import { commands } from "../backend/commands";
import { useBackendEvent } from "../backend/events";
import type { ChromeInsets } from "../backend/records";
import { applyChromeInsets } from "./chrome_insets";

export function useChromeInsets(
  getInsets: () => Promise<ChromeInsets> = () => commands.chromeInsetsGet(),
  root: HTMLElement = document.documentElement,
): void {
  useEffect(() => {
    let live = true;
    const timer = setTimeout(() => {
      getInsets().then(
        (insets) => live && applyChromeInsets(root, insets),
        () => {},
      );
    }, 0);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [getInsets, root]);
  useBackendEvent("chrome:insets", (insets) => applyChromeInsets(root, insets), { onListenError: () => {} });
}
