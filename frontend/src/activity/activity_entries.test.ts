import type { LogEvent } from "../backend/records";
import { copyText, splitEntries, toEntries } from "./activity_entries";

const event = (summary: string, extra: Partial<LogEvent> = {}): LogEvent => ({
  kind: "operation",
  op: "exec",
  summary,
  body: [],
  ts: null,
  ...extra,
});

describe("activity entries", () => {
  it("keys each event by position, kind, operation, summary and body length", () => {
    const [entry] = toEntries([event("ls -la", { body: ["a", "b"] })], new Map(), 5);
    expect(entry?.key).toBe("0:operation:exec:ls -la:2");
  });

  it("takes a logged time as it is and keeps an untimed line's first sighting", () => {
    const seen = new Map<string, number>();
    const events = [event("timed", { ts: "2026-03-01T10:00:00Z" }), event("untimed")];
    expect(toEntries(events, seen, 1000).map((e) => e.at)).toEqual([Date.parse("2026-03-01T10:00:00Z"), 1000]);
    expect(toEntries(events, seen, 9000).map((e) => e.at)).toEqual([Date.parse("2026-03-01T10:00:00Z"), 1000]);
    // A new line before it shifts its position: a new key, so a new time.
    expect(toEntries([event("new"), ...events], seen, 12000).map((e) => e.at)[2]).toBe(12000);
  });

  it("keeps upkeep in log order and the rest newest first", () => {
    const entries = toEntries(
      [event("connecting", { kind: "link", op: "none" }), event("first"), event("connected", { kind: "link", op: "none" }), event("second")],
      new Map(),
      0,
    );
    const { links, operations } = splitEntries(entries);
    expect(links.map((e) => e.summary)).toEqual(["connecting", "connected"]);
    expect(operations.map((e) => e.summary)).toEqual(["second", "first"]);
  });

  it("copies the command line and then its output lines", () => {
    expect(copyText(event("git status", { body: ["On branch main", "clean"] }))).toBe("git status\nOn branch main\nclean");
  });
});
