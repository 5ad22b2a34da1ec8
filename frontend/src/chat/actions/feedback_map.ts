import type { JsonObject, JsonValue } from "../../backend/records";

// The ratings already given, by agent message id, as the batch query answers them.

export type FeedbackType = "like" | "dislike";

export interface FeedbackRecord {
  feedback_type: FeedbackType;
  extra_data: JsonObject | null;
}

export type FeedbackMap = Readonly<Record<string, FeedbackRecord>>;

export const emptyFeedback: FeedbackMap = Object.freeze({});

const isObject = (value: unknown): value is Record<string, JsonValue> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

// Entries of another shape (or another rating kind) are left out rather than guessed at.
export function readFeedbackMap(answer: unknown): FeedbackMap {
  if (!isObject(answer) || !isObject(answer.feedbacks)) return emptyFeedback;
  const map: Record<string, FeedbackRecord> = {};
  for (const [id, entry] of Object.entries(answer.feedbacks)) {
    if (!isObject(entry)) continue;
    const type = entry.feedback_type;
    if (type !== "like" && type !== "dislike") continue;
    map[id] = { feedback_type: type, extra_data: isObject(entry.extra_data) ? entry.extra_data : null };
  }
  return map;
}

export function feedbackReason(record: FeedbackRecord | undefined): string | null {
  const reason = record?.extra_data?.reason;
  return typeof reason === "string" ? reason : null;
}
