import { describe, expect, it } from "vitest";

import type { Conversation } from "../backend/records";
import {
  conversationActivity,
  dragDockWidth,
  firstListArrived,
  initialLayoutState,
  listAfterDelete,
  mainPane,
  newChat,
  optimisticAbsorbed,
  optimisticTitled,
  selectThread,
  signedIn,
  threadDeleted,
  type LayoutState,
} from "./layout_state";

const thread = (id: string, last: number): Conversation => ({
  id,
  title: id,
  created_at: 0,
  last_activity_at: last,
  is_pinned: false,
  pinned_at: null,
});
const threads = [thread("old", 10), thread("newest", 30), thread("mid", 20)];
const layout = (patch: Partial<LayoutState> = {}): LayoutState => ({ ...initialLayoutState, ...patch });

describe("first thread list", () => {
  it.each<[string, Partial<LayoutState>, Conversation[], Partial<LayoutState>]>([
    ["selects the most recent thread", {}, threads, { activeId: "newest", ephemeralId: null }],
    ["an empty list selects a fresh id", {}, [], { activeId: "fresh", ephemeralId: "fresh" }],
    ["keeps a selection made meanwhile", { activeId: "picked" }, threads, { activeId: "picked" }],
  ])("%s", (_, before, list, after) => {
    expect(firstListArrived(layout(before), list, "fresh")).toMatchObject({ ...after, firstListDone: true });
  });

  it("ignores a list once the first one was applied, until a sign-in asks again", () => {
    const applied = firstListArrived(layout(), [thread("a", 1)], "fresh");
    expect(firstListArrived(applied, threads, "fresh").activeId).toBe("a");

    // Signed in again with a thread selected: the selection stays, the sidebar reloads.
    const again = signedIn(applied);
    expect(again).toMatchObject({ firstListDone: false, refreshKey: 1, reloadCounter: 1 });
    expect(firstListArrived(again, threads, "fresh").activeId).toBe("a");
  });
});

describe("selecting and new chats", () => {
  it("selecting a thread marks it opened and returns to the conversation", () => {
    const next = selectThread(layout({ center: "bridge" }), "t1");
    expect(next).toMatchObject({ activeId: "t1", center: "conversation" });
    expect(mainPane(next)).toEqual({ kind: "conversation", id: "t1", isFirstOpen: false, isEphemeral: false });
  });

  it("New chat reuses a blank fresh conversation and replaces one that has content", () => {
    const first = newChat(layout(), () => true, "e1");
    expect(mainPane(first)).toEqual({ kind: "conversation", id: "e1", isFirstOpen: true, isEphemeral: true });
    expect(newChat(first, () => true, "e2").activeId).toBe("e1");
    expect(newChat(first, () => false, "e2")).toMatchObject({ activeId: "e2", ephemeralId: "e2" });
  });
});

describe("after a delete", () => {
  it("selects the most recent remaining thread, or a fresh id when none is left", () => {
    const before = layout({ activeId: "newest", refreshKey: 4 });
    const rest = listAfterDelete(threadDeleted(before, "newest"), "newest", threads, "fresh");
    expect(rest).toMatchObject({ activeId: "mid", refreshKey: 5 });
    expect(rest.openedIds).toContain("mid");

    const none = listAfterDelete(before, "only", [thread("only", 1)], "fresh");
    expect(none).toMatchObject({ activeId: "fresh", ephemeralId: "fresh" });
  });

  it("forgets the ephemeral id and the optimistic entry of the deleted thread", () => {
    const entry = { id: "e1", title: "x", created_at: 1, last_activity_at: 1 };
    expect(threadDeleted(layout({ ephemeralId: "e1", optimistic: [entry] }), "e1")).toMatchObject({
      ephemeralId: null,
      optimistic: [],
    });
  });
});

describe("optimistic entries", () => {
  it.each<[string, string]>([
    ["a".repeat(140), "a".repeat(100)],
    ["", "Untitled"],
    ["🦅".repeat(101), "🦅".repeat(100)],
  ])("a first message titled %j lists as %j until the service lists it", (title, shown) => {
    const state = conversationActivity(layout({ ephemeralId: "e1" }), { conversationId: "e1", title, wasEphemeral: true }, 1234, "Untitled");
    expect(state.ephemeralId).toBeNull();
    expect(state.refreshKey).toBe(1);
    expect(state.optimistic).toEqual([{ id: "e1", title: shown, created_at: 1234, last_activity_at: 1234 }]);
  });

  it("adds one entry per conversation, takes title events, and drops it once absorbed", () => {
    let state = conversationActivity(layout(), { conversationId: "e1", title: "hi", wasEphemeral: true }, 1, "U");
    state = conversationActivity(state, { conversationId: "e1", title: "again", wasEphemeral: true }, 2, "U");
    expect(state.optimistic).toHaveLength(1);

    state = optimisticTitled(state, "e1", "Greeting");
    expect(state.optimistic[0]?.title).toBe("Greeting");
    expect(state.titledOptimisticIds).toEqual(["e1"]);

    state = optimisticAbsorbed(state, "e1");
    expect(state).toMatchObject({ optimistic: [], titledOptimisticIds: [] });
  });
});

describe("dock drag", () => {
  it.each<[string, number, number, number, number]>([
    ["follows the pointer", 1600, 200, 1100, 500],
    ["never narrower than 360", 1600, 200, 1500, 360],
    ["never wider than half the room right of the sidebar", 1600, 200, 100, 700],
    ["never wider than 900", 2400, 0, 100, 900],
  ])("%s", (_, right, sidebar, x, width) => {
    expect(dragDockWidth(right, sidebar, x)).toBe(width);
  });
});
