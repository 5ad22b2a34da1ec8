import type { JsonObject } from "../../backend/records";
import { replyLanded, userRowLanded, type Message, type PendingTurn } from "../store";

// What a loaded message list means for the turn still held as pending: keep waiting for
// the service's copy (with reloads backing off), or let the pending rows go.

export const kBackoffMs = [1200, 3000, 8000, 20000] as const;
export const kMaxReloads = kBackoffMs.length;
export const kHeldReloadMs = 60_000;

// Per conversation, for as long as its controller is mounted.
export interface ReloadBook {
  tries: number;
  probed: boolean;
  held: boolean;
}

export const freshBook = (): ReloadBook => ({ tries: 0, probed: false, held: false });

export type FinalizeReason = "overtaken_by_new_turn" | "run_inactive_probe" | "retries_exhausted";

export type Plan =
  // Drop the pending turn; `resetAll` also clears the probed and held flags.
  | { kind: "drop"; extra: JsonObject; resetAll: boolean }
  | { kind: "keep" }
  // Reload after a delay, optionally asking the service whether the run still goes on.
  | { kind: "backoff"; delayMs: number; probe: "none" | "finalize_if_inactive" | "hold_if_active" }
  | { kind: "finalize"; reason: FinalizeReason }
  | { kind: "wait_held" }
  | { kind: "local_user_row" };

export function reconcilePlan(turn: PendingTurn | null, list: readonly Message[], book: ReloadBook): Plan {
  if (!turn) return { kind: "drop", extra: {}, resetAll: true };
  const hasText = turn.agentText.trim() !== "";

  if (hasText && replyLanded(turn, list)) {
    return { kind: "drop", extra: { reason: "reply_landed", bytes: turn.agentText.length }, resetAll: false };
  }
  // A failed turn keeps its row (with Retry) until the next turn replaces it: dropping
  // it because nothing streamed would hide the failure the moment it happened.
  if (turn.status === "failed") return { kind: "keep" };

  if (hasText) {
    if (book.tries < kMaxReloads) {
      const probe = book.tries >= 1 && turn.status === "streaming" && !book.probed ? "finalize_if_inactive" : "none";
      return { kind: "backoff", delayMs: kBackoffMs[book.tries] ?? kHeldReloadMs, probe };
    }
    return turn.status === "streaming" ? { kind: "finalize", reason: "retries_exhausted" } : { kind: "keep" };
  }

  if (!userRowLanded(turn, list)) {
    if (book.tries < kMaxReloads) {
      return { kind: "backoff", delayMs: kBackoffMs[book.tries] ?? kHeldReloadMs, probe: book.probed ? "none" : "hold_if_active" };
    }
    return book.held ? { kind: "wait_held" } : { kind: "local_user_row" };
  }

  return { kind: "drop", extra: { reason: "no_streamed_body", status: turn.status }, resetAll: true };
}
