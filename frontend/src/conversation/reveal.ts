import { useEffect, useRef, useState } from "react";

// The streamed reply appears as if typed: each 16 ms tick shows an eighth of what is
// still hidden, so a long burst catches up in a few dozen ticks.

export const kRevealTickMs = 16;

export function revealStep(shown: number, length: number): number {
  if (shown >= length) return length;
  return Math.min(length, shown + Math.max(1, Math.ceil((length - shown) / 8)));
}

// How many characters of `text` are on screen. Only a streaming turn is revealed
// gradually; any other state shows all of it at once.
export function useReveal(text: string, streaming: boolean, onRevealed?: (revealed: boolean) => void): number {
  const [shown, setShown] = useState(() => (streaming ? 0 : text.length));
  const length = text.length;
  const visible = streaming ? Math.min(shown, length) : length;

  useEffect(() => {
    if (!streaming) {
      setShown(length);
      return;
    }
    if (shown > length) {
      setShown(length);
      return;
    }
    if (shown === length) return;
    const timer = setTimeout(() => setShown((n) => revealStep(Math.min(n, length), length)), kRevealTickMs);
    return () => clearTimeout(timer);
  }, [streaming, shown, length]);

  const report = useRef(onRevealed);
  useEffect(() => {
    report.current = onRevealed;
  });
  const revealed = visible >= length;
  useEffect(() => {
    report.current?.(revealed);
  }, [revealed]);

  return visible;
}
