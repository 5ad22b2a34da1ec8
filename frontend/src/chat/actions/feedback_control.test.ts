import { describe, expect, it, vi } from "vitest";

import type { JsonObject } from "../../backend/records";
import { canSubmitReason, createFeedbackControl, type FeedbackDeps } from "./feedback_control";
import type { FeedbackRecord, FeedbackType } from "./feedback_map";
import { readFeedbackMap } from "./feedback_map";
import { shareLink } from "./share_link";
import { textToCopy } from "./copy_text";

function control(initial?: FeedbackRecord, fail: { upsert?: boolean; remove?: boolean } = {}) {
  const calls: string[] = [];
  let release: () => void = () => {};
  const deps: FeedbackDeps = {
    upsert: vi.fn((type: FeedbackType, extra: JsonObject | null) => {
      calls.push(`upsert ${type} ${JSON.stringify(extra)}`);
      return new Promise((resolve, reject) => {
        release = () => (fail.upsert ? reject(new Error("no")) : resolve(null));
      });
    }),
    remove: vi.fn(async () => {
      calls.push("delete");
      if (fail.remove) throw new Error("no");
    }),
    failed: vi.fn(() => calls.push("toast")),
  };
  const c = createFeedbackControl(deps, initial);
  const settle = async (p: Promise<void>) => {
    release();
    await p;
  };
  return { c, calls, settle, s: () => c.state.getState() };
}

describe("feedback buttons", () => {
  it("thumbs down records the dislike first and opens the reason dialog only after", async () => {
    const { c, calls, settle, s } = control();
    const down = c.thumbsDown();
    expect(s()).toMatchObject({ type: "dislike", dialogOpen: false });
    await settle(down);
    expect(s().dialogOpen).toBe(true);
    await settle(c.chooseReason("factually_incorrect"));
    expect(calls).toEqual(['upsert dislike null', 'upsert dislike {"reason":"factually_incorrect"}']);
    expect(s()).toMatchObject({ type: "dislike", dialogOpen: false, submitting: false });
  });

  it("the reason other needs a comment, sent trimmed", async () => {
    const { c, calls, settle, s } = control({ feedback_type: "dislike", extra_data: null });
    await c.chooseReason("other");
    expect(calls).toEqual([]);
    expect(canSubmitReason(s())).toBe(false);
    c.setComment("  ");
    expect(canSubmitReason(s())).toBe(false);
    c.setComment(" too long ");
    expect(canSubmitReason(s())).toBe(true);
    await settle(c.submit());
    expect(calls).toEqual(['upsert dislike {"reason":"other","comment":"too long"}']);
  });

  it.each<[string, FeedbackRecord | undefined, "up" | "down", { upsert?: boolean; remove?: boolean }, FeedbackType | null, string[]]>([
    ["removing a like", { feedback_type: "like", extra_data: null }, "up", {}, null, ["delete"]],
    ["a failed removal brings the like back", { feedback_type: "like", extra_data: null }, "up", { remove: true }, "like", ["delete", "toast"]],
    ["a failed like brings the dislike back", { feedback_type: "dislike", extra_data: null }, "up", { upsert: true }, "dislike", ["upsert like null", "toast"]],
    ["a failed dislike opens no dialog", undefined, "down", { upsert: true }, null, ["upsert dislike null", "toast"]],
    ["removing a dislike", { feedback_type: "dislike", extra_data: { reason: "off_topic" } }, "down", {}, null, ["delete"]],
  ])("%s", async (_, initial, button, fail, type, calls) => {
    const t = control(initial, fail);
    await t.settle(button === "up" ? t.c.thumbsUp() : t.c.thumbsDown());
    expect(t.s().type).toBe(type);
    expect(t.s().dialogOpen).toBe(false);
    expect(t.calls).toEqual(calls);
  });

  it("thumbs up on a disliked reply closes an open reason dialog; cancelling keeps the dislike", async () => {
    const t = control();
    await t.settle(t.c.thumbsDown());
    t.c.closeDialog();
    expect(t.s()).toMatchObject({ type: "dislike", dialogOpen: false });
    t.c.state.setState({ dialogOpen: true });
    const up = t.c.thumbsUp();
    expect(t.s()).toMatchObject({ type: "like", dialogOpen: false });
    await t.settle(up);
  });

  it("a failed reason keeps the dialog open, and clicks wait while it is sent", async () => {
    const t = control({ feedback_type: "dislike", extra_data: null }, { upsert: true });
    t.c.state.setState({ dialogOpen: true });
    const sending = t.c.chooseReason("offensive");
    await t.c.thumbsUp();
    await t.settle(sending);
    expect(t.calls).toEqual(['upsert dislike {"reason":"offensive"}', "toast"]);
    expect(t.s()).toMatchObject({ type: "dislike", dialogOpen: true, submitting: false });
  });

  it("adopts a rating found later", () => {
    const t = control();
    t.c.adopt({ feedback_type: "dislike", extra_data: { reason: "off_topic" } });
    expect(t.s()).toMatchObject({ type: "dislike", reason: "off_topic" });
  });
});

describe("reading answers", () => {
  it("keeps only likes and dislikes of the batch answer", () => {
    expect(
      readFeedbackMap({ feedbacks: { a: { feedback_type: "like", extra_data: 3 }, b: { feedback_type: "love" }, c: "x", d: { feedback_type: "dislike", extra_data: { reason: "other" } } } }),
    ).toEqual({ a: { feedback_type: "like", extra_data: null }, d: { feedback_type: "dislike", extra_data: { reason: "other" } } });
    expect(readFeedbackMap(null)).toEqual({});
  });

  it.each([
    [{ share_id: "abc" }, "https://site.test/share/abc"],
    [{ share_id: "a/../b?x" }, "https://site.test/share/a%2F..%2Fb%3Fx"],
    [{ share_id: " " }, null],
    [{ id: "abc" }, null],
    ["abc", null],
  ])("share answer %j gives %s", (answer, link) => {
    expect(shareLink(answer, "https://site.test")).toBe(link);
  });

  it("copies the drawn text when there is one and it holds the whole reply, else the raw content", () => {
    const drawn = document.createElement("div");
    drawn.innerHTML = "<p><strong>bold</strong> text</p>";
    expect(textToCopy("**bold** text", drawn)).toBe("bold text");
    expect(textToCopy("raw *md*", null)).toBe("raw *md*");
    const cut = document.createElement("div");
    cut.innerHTML = '<div class="md" data-md-cut="true"><p>start</p><div class="md-cut">Reply cut</div><p>end</p></div>';
    expect(textToCopy("start **and all between** end", cut)).toBe("start **and all between** end");
  });
});
