import { useEffect, useRef, useState } from "react";

// The streamed reply appears as if typed: each 16 ms tick shows an eighth of what is
// still hidden, so a long burst catches up in a few dozen ticks.

export const kRevealTickMs = 16;

export function revealStep(shown: number, length: number): number {
  if (shown >= length) return length;
  return Math.min(length, shown + Math.max(1, Math.ceil((length - shown) / 8)));
}

// How many characters of `text` are on screen. Only a streaming turn is revealed
// gradually; any other state shows all of it at once. The tick keeps its pace while
// text comes in: a stream's events arrive faster than 16 ms apart, and a timer started
// again for each of them would never fire until the stream paused.
export function useReveal(text: string, streaming: boolean, onRevealed?: (revealed: boolean) => void): number {
  const [shown, setShown] = useState(() => (streaming ? 0 : text.length));
  const length = text.length;
  const visible = streaming ? Math.min(shown, length) : length;

  const latestLength = useRef(length);
  useEffect(() => {
    latestLength.current = length;
  }, [length]);

  useEffect(() => {
    if (!streaming || shown > length) setShown(length);
  }, [streaming, shown, length]);

  const revealing = streaming && visible < length;
  useEffect(() => {
    if (!revealing) return;
    const timer = setInterval(() => setShown((n) => revealStep(Math.min(n, latestLength.current), latestLength.current)), kRevealTickMs);
    return () => clearInterval(timer);
  }, [revealing]);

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
