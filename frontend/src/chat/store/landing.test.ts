import { replyLanded, userRowLanded } from "./landing";
import type { Message, PendingTurn } from "./types";

const started = 1_000_000;
const turn = (agentText: string, userText = "hello"): PendingTurn => ({
  userText,
  attachments: [],
  agentText,
  status: "streaming",
  turnStartedAt: started,
});
let n = 0;
const msg = (role: "user" | "agent", content: string, created_at: number): Message => ({
  id: `m${(n += 1)}`,
  conversation_id: "c",
  role,
  content,
  status: "complete",
  created_at,
});

describe("replyLanded", () => {
  const long = "x".repeat(80);
  it.each<[string, PendingTurn, Message[], boolean]>([
    ["reply after the user row", turn("OK"), [msg("user", "hello", started + 10), msg("agent", "OK, done", started + 20)], true],
    ["older identical reply before the user row", turn("OK"), [msg("agent", "OK", started - 60_000), msg("user", "hello", started + 10)], false],
    ["older reply from an earlier identical question", turn("OK"), [msg("user", "hello", started - 600_000), msg("agent", "OK", started - 590_000)], false],
    ["service clock behind: user row and reply inside the slack", turn("OK"), [msg("user", "hello", started - 30_000), msg("agent", "OK", started - 29_000)], true],
    ["no user row: reply inside the slack", turn("OK"), [msg("agent", "OK", started - 30_000)], true],
    ["no user row: reply far older than the turn", turn("OK"), [msg("agent", "OK", started - 3_600_000)], false],
    ["only the first 60 characters must match", turn(`${long}tail-streamed`), [msg("user", "hello", started), msg("agent", `  ${long}other ending`, started + 5)], true],
    ["text that differs", turn("Yes"), [msg("user", "hello", started), msg("agent", "No", started + 5)], false],
    ["a user row is not a reply", turn("hello"), [msg("user", "hello", started)], false],
    ["leading and trailing blanks are ignored", turn("  OK \n"), [msg("user", "hello", started), msg("agent", "\nOK", started + 1)], true],
  ])("%s", (_name, pending, list, expected) => {
    expect(replyLanded(pending, list)).toBe(expected);
  });

  it("takes the slack it is given", () => {
    const list = [msg("agent", "OK", started - 30_000)];
    expect(replyLanded(turn("OK"), list, { skewMs: 10_000 })).toBe(false);
    expect(replyLanded(turn("OK"), list, { skewMs: 60_000 })).toBe(true);
  });
});

describe("userRowLanded", () => {
  it.each<[string, Message[], boolean]>([
    ["exact text after the start", [msg("user", "hello", started + 1)], true],
    ["trailing blank differs", [msg("user", "hello ", started + 1)], false],
    ["an agent row with the text", [msg("agent", "hello", started + 1)], false],
    ["earlier identical question outside the slack", [msg("user", "hello", started - 600_000)], false],
    ["service clock a little behind", [msg("user", "hello", started - 5_000)], true],
  ])("%s", (_name, list, expected) => {
    expect(userRowLanded(turn(""), list)).toBe(expected);
  });
});
