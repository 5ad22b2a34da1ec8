import { useCallback, useEffect, useRef, useState } from "react";

export const kCopiedMs = 2000;

// A "copied" mark that clears itself, and no timer left behind at unmount.
export function useCopied(ms: number = kCopiedMs): [boolean, () => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const mark = useCallback(() => {
    clearTimeout(timer.current);
    setCopied(true);
    timer.current = setTimeout(() => setCopied(false), ms);
  }, [ms]);
  return [copied, mark];
}
