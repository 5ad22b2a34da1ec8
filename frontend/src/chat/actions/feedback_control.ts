import { createStore, type StoreApi } from "zustand/vanilla";

import type { JsonObject } from "../../backend/records";
import { feedbackReason, type FeedbackRecord, type FeedbackType } from "./feedback_map";

// The rating of one agent reply: thumbs up, thumbs down with a reason, or none. The
// button changes at once and goes back when the service refuses.

export const kFeedbackReasons = [
  { value: "offensive", key: "chat.feedback.reasonOffensive" },
  { value: "factually_incorrect", key: "chat.feedback.reasonIncorrect" },
  { value: "off_topic", key: "chat.feedback.reasonOffTopic" },
  { value: "other", key: "chat.feedback.reasonOther" },
] as const;

export type FeedbackReason = (typeof kFeedbackReasons)[number]["value"];

export interface FeedbackState {
  type: FeedbackType | null;
  reason: string | null;
  comment: string;
  dialogOpen: boolean;
  submitting: boolean;
}

export interface FeedbackDeps {
  upsert(type: FeedbackType, extra: JsonObject | null): Promise<unknown>;
  remove(): Promise<unknown>;
  // "Couldn't update feedback".
  failed(): void;
}

export interface FeedbackControl {
  state: StoreApi<FeedbackState>;
  thumbsUp(): Promise<void>;
  thumbsDown(): Promise<void>;
  chooseReason(reason: FeedbackReason): Promise<void>;
  setComment(comment: string): void;
  submit(): Promise<void>;
  closeDialog(): void;
  // A rating the batch query found overrides what the control holds.
  adopt(record: FeedbackRecord | undefined): void;
}

export function canSubmitReason(state: FeedbackState): boolean {
  if (state.reason === null || state.submitting) return false;
  return state.reason !== "other" || state.comment.trim() !== "";
}

export function createFeedbackControl(deps: FeedbackDeps, initial?: FeedbackRecord): FeedbackControl {
  const state = createStore<FeedbackState>()(() => ({
    type: initial?.feedback_type ?? null,
    reason: feedbackReason(initial),
    comment: "",
    dialogOpen: false,
    submitting: false,
  }));
  const get = () => state.getState();
  const set = (patch: Partial<FeedbackState>) => state.setState(patch);

  // Clears the rating; the old one comes back when the service refuses.
  const clear = async (was: FeedbackType) => {
    set({ type: null, ...(was === "dislike" ? { dialogOpen: false, reason: null, comment: "" } : {}) });
    try {
      await deps.remove();
    } catch {
      deps.failed();
      set({ type: was });
    }
  };

  const sendReason = async (reason: string, comment: string) => {
    set({ submitting: true });
    const extra: JsonObject = { reason };
    if (reason === "other" && comment.trim() !== "") extra.comment = comment.trim();
    try {
      await deps.upsert("dislike", extra);
      set({ dialogOpen: false });
    } catch {
      deps.failed();
    }
    set({ submitting: false });
  };

  return {
    state,

    async thumbsUp() {
      if (get().submitting) return;
      const was = get().type;
      if (was === "like") return clear("like");
      set({ type: "like", dialogOpen: false, reason: null, comment: "" });
      try {
        await deps.upsert("like", null);
      } catch {
        deps.failed();
        set({ type: was });
      }
    },

    async thumbsDown() {
      if (get().submitting) return;
      const was = get().type;
      if (was === "dislike") return clear("dislike");
      set({ type: "dislike", reason: null, comment: "" });
      try {
        await deps.upsert("dislike", null);
        set({ dialogOpen: true });
      } catch {
        deps.failed();
        set({ type: was });
      }
    },

    async chooseReason(reason) {
      if (get().submitting) return;
      set({ reason });
      if (reason !== "other") await sendReason(reason, "");
    },

    setComment(comment) {
      set({ comment });
    },

    async submit() {
      const now = get();
      if (!canSubmitReason(now) || now.reason === null) return;
      await sendReason(now.reason, now.comment);
    },

    closeDialog() {
      set({ dialogOpen: false });
    },

    adopt(record) {
      if (!record) return;
      set({ type: record.feedback_type, reason: feedbackReason(record) });
    },
  };
}
