import { useCallback, useEffect, useLayoutEffect, useRef, type RefObject } from "react";

export const kFollowSlackPx = 24;

export function isNearBottom(el: Pick<HTMLElement, "scrollHeight" | "scrollTop" | "clientHeight">): boolean {
  return el.scrollHeight - el.scrollTop - el.clientHeight < kFollowSlackPx;
}

// Keeps the list at its bottom while the user is there: after each change of what it
// shows and whenever its content grows (the reveal adds text without a re-render of
// the list). Scrolling up by more than the slack stops the following.
export function useScrollFollow(list: RefObject<HTMLElement | null>, content: RefObject<HTMLElement | null>, changed: unknown[]): () => void {
  const follow = useRef(true);
  const toBottom = useCallback(() => {
    const el = list.current;
    if (el && follow.current) el.scrollTop = el.scrollHeight;
  }, [list]);

  useLayoutEffect(toBottom, changed);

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
