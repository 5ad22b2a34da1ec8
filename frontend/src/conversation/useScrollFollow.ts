import { useCallback, useEffect, useLayoutEffect, useRef, type RefObject } from "react";

export const kFollowSlackPx = 24;

export function isNearBottom(el: Pick<HTMLElement, "scrollHeight" | "scrollTop" | "clientHeight">): boolean {
  return el.scrollHeight - el.scrollTop - el.clientHeight < kFollowSlackPx;
}

// Keeps the list at its bottom while the user is there: after each change of what it
// shows and whenever its content grows (the reveal adds text without a re-render of
// the list). Scrolling up by more than the slack stops the following. A streamed reply
// changes the list many times a frame; reading its height after each change would lay
// the page out each time, so the move to the bottom waits for the next frame, once.
export function useScrollFollow(list: RefObject<HTMLElement | null>, content: RefObject<HTMLElement | null>, changed: unknown[]): () => void {
  const follow = useRef(true);
  const frame = useRef(0);
  const toBottom = useCallback(() => {
    frame.current = 0;
    const el = list.current;
    if (el && follow.current) el.scrollTop = el.scrollHeight;
  }, [list]);

  useLayoutEffect(() => {
    if (frame.current === 0) frame.current = requestAnimationFrame(toBottom);
  }, changed);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);

  useEffect(() => {
    const inner = content.current;
    if (!inner || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(toBottom);
    observer.observe(inner);
    return () => observer.disconnect();
  }, [content, toBottom]);

  return useCallback(() => {
    if (list.current) follow.current = isNearBottom(list.current);
  }, [list]);
}
