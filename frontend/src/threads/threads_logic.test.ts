import { groupHeading, groupThreads, type GroupableRow } from "./group_threads";
import { highlightParts } from "./highlight";
import { formatRelativeTime } from "./relative_time";
import { threadTitle } from "./thread_kind";
import { buildRows } from "./thread_rows";
import type { Conversation } from "../backend/records";

const now = new Date(2025, 3, 15, 12, 0, 0).getTime(); // 15 April 2025, local noon
const midnight = new Date(2025, 3, 15).getTime();
const day = 86_400_000;

type Row = GroupableRow & { id: string };
const row = (id: string, last: number, extra: Partial<Row> = {}): Row => ({ id, is_pinned: false, created_at: 1, last_activity_at: last, ...extra });

describe("groupThreads", () => {
  it.each<[string, Row, string]>([
    ["this morning", row("a", midnight + 1), "today"],
    ["yesterday 23:59", row("a", midnight - 60_000), "yesterday"],
    ["exactly yesterday's midnight", row("a", midnight - day), "yesterday"],
    ["exactly 7 × 24 h before midnight", row("a", midnight - 7 * day), "previous7Days"],
    ["30 days before midnight", row("a", midnight - 30 * day), "previous30Days"],
    ["31 days ago", row("a", midnight - 31 * day), "2025-03"],
    ["no activity time: its creation counts", row("a", 0, { created_at: midnight + 5 }), "today"],
    ["last year", row("a", new Date(2024, 10, 3).getTime()), "2024-11"],
  ])("%s", (_name, r, key) => {
    expect(groupThreads([r], now).map((g) => g.key)).toEqual([key]);
  });

  it("puts pinned threads first, newest pin first, and orders months newest first", () => {
    const rows = [
      row("old", new Date(2024, 0, 5).getTime()),
      row("p1", midnight + 1, { is_pinned: true, pinned_at: 10 }),
      row("t1", midnight + 2),
      row("mar", new Date(2025, 2, 1).getTime()),
      row("p2", new Date(2020, 0, 1).getTime(), { is_pinned: true, pinned_at: 20 }),
      row("p0", midnight, { is_pinned: true }),
      row("t2", midnight + 1),
    ];
    expect(groupThreads(rows, now).map((g) => [g.key, g.rows.map((r) => r.id)])).toEqual([
      ["pinned", ["p2", "p1", "p0"]],
      ["today", ["t1", "t2"]], // the service's order inside a group
      ["2025-03", ["mar"]],
      ["2024-01", ["old"]],
    ]);
  });

  it("heads month groups in English whatever the language", () => {
    expect(groupHeading("2025-03", () => "x")).toBe("March 2025");
    expect(groupHeading("today", (k) => `<${k}>`)).toBe("<conv.group.today>");
  });
});

describe("threadTitle", () => {
  const t = (key: string, values?: Record<string, string>) => (values ? `${key}:${JSON.stringify(values)}` : key);
  it.each<[string, string, Conversation["metadata"], string]>([
    ["tg-12-g-34", "", undefined, "conv.type.telegramGroup"],
    ["tg-12-g34", "x", undefined, "conv.type.telegramGroup"],
    ["tg-12-w3", "", { whitelist_user: "alice" }, 'conv.type.telegramUser:{"username":"@alice"}'],
    ["tg-12-w3", "", { whitelist_user: "@bob" }, 'conv.type.telegramUser:{"username":"@bob"}'],
    ["tg-12", "", { whitelist_user: "alice" }, "conv.type.telegram"],
    ["wechat-9", "title", undefined, "conv.type.wechat"],
    ["kestrelon-cli-1", "", undefined, "conv.type.cli"],
    ["kestrelon-cli-1", "Build", undefined, "Build"],
    ["chatroom-7", "", undefined, "conv.type.workroom"],
    ["feishu-1", "", { domain: "lark", bot_name: "Ava" }, "conv.type.feishu - Ava"],
    ["feishu-1", "", { domain: 3 }, "conv.type.lark"],
    ["feishu-1", "", { domain: "FEISHU", bot_name: "" }, "conv.type.lark"],
    ["abc", "", undefined, "conv.untitled"],
    ["abc", "Hello", undefined, "Hello"],
  ])("%s %j %j", (id, title, metadata, expected) => {
    expect(threadTitle({ id, title, metadata }, t)).toBe(expected);
  });
});

describe("buildRows", () => {
  const thread = (id: string, title: string): Conversation => ({ id, title, created_at: 1, last_activity_at: 2, is_pinned: false, pinned_at: null });
  const entry = (id: string, title: string) => ({ id, title, created_at: 5, last_activity_at: 5 });

  it("shows the layout's rows first, their titles on untitled threads until a title event, and never the hidden one", () => {
    const rows = buildRows([thread("a", ""), thread("b", "Service title"), thread("c", "")], {
      optimistic: [entry("new", "typed"), entry("a", "first words"), entry("b", "stale"), entry("c", "mine"), entry("draft", "x")],
      titledOptimisticIds: ["c"],
      hiddenIds: ["draft"],
    });
    expect(rows.map((r) => [r.id, r.title, r.provisional])).toEqual([
      ["new", "typed", true],
      ["a", "first words", true],
      ["b", "Service title", false],
      ["c", "mine", false],
    ]);
  });
});

describe("formatRelativeTime and highlightParts", () => {
  it.each([
    [59_000, "now"],
    [61 * 60_000, "1h"],
    [59 * 60_000, "59m"],
    [6 * day, "6d"],
    [34 * day, "4w"],
    [40 * day, "1mo"],
    [400 * day, "1y"],
    [-5000, "now"],
    [Number.NaN, "now"],
  ])("an age of %d ms reads %s", (age, text) => {
    expect(formatRelativeTime(now - age, now)).toBe(text);
  });

  it("marks every case-insensitive occurrence without overlaps", () => {
    expect(highlightParts("Aaa baA", "aa")).toEqual([
      { text: "Aa", hit: true },
      { text: "a b", hit: false },
      { text: "aA", hit: true },
    ]);
    expect(highlightParts("plain", "zz")).toEqual([{ text: "plain", hit: false }]);
  });
});
