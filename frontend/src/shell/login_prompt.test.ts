import { describe, expect, it } from "vitest";

import { decideLoginPrompt, type LoginPromptInput } from "./login_prompt";

const base: LoginPromptInput = {
  stage: "pairing",
  firstPollComplete: true,
  hasSession: false,
  justPaired: false,
  loggedOut: false,
  reason: null,
  refreshAttempted: false,
};

describe("login-prompt decision", () => {
  it.each<[string, Partial<LoginPromptInput>, string, boolean]>([
    ["first poll done, pairing, nothing pending: prompt", {}, "prompt", false],
    ["before the first poll: wait", { firstPollComplete: false }, "none", false],
    ["a reason already shown: leave it", { reason: "session_expired" }, "none", false],
    ["signed out: never prompt", { loggedOut: true }, "none", false],
    ["not pairing: nothing", { stage: "ready" }, "none", false],
    ["a session arrives while pairing: one re-run", { hasSession: true }, "refresh", true],
    ["a sign-in just succeeded: one re-run", { justPaired: true, reason: null }, "refresh", true],
    // The re-run left the tool unpaired: signing in again pairs it.
    ["a sign-in's re-run still under way: no prompt over its Paired card", { justPaired: true, refreshAttempted: true }, "none", true],
    ["still pairing after the re-run: prompt, no second re-run", { hasSession: true, refreshAttempted: true }, "prompt", true],
    ["the session went away: the flag clears", { refreshAttempted: true }, "prompt", false],
    ["signed out with a session still reported: no re-run", { hasSession: true, loggedOut: true }, "none", false],
  ])("%s", (_, patch, action, attempted) => {
    expect(decideLoginPrompt({ ...base, ...patch })).toEqual({ action, refreshAttempted: attempted });
  });

  it("allows exactly one re-run per arrival of a session", () => {
    let flag = false;
    const actions: string[] = [];
    for (const hasSession of [true, true, false, true]) {
      const decision = decideLoginPrompt({ ...base, hasSession, reason: "first_run", refreshAttempted: flag });
      flag = decision.refreshAttempted;
      actions.push(decision.action);
    }
    expect(actions).toEqual(["refresh", "none", "none", "refresh"]);
  });
});
