import { act, fireEvent, render, screen, within } from "@testing-library/react";

import type { LogEvent } from "../backend/records";
import { I18nProvider, translate } from "../i18n";
import { mockBackend, recordingClipboard } from "../test/mock_backend";
import { ActivityLog, kActivityPollMs } from "./ActivityLog";

const en = (key: string, values?: Record<string, string>) => translate("en", key, values);
const link = (summary: string, body: string[] = []): LogEvent => ({ kind: "link", op: "none", summary, body, ts: "2026-03-01T10:00:00Z" });
const op = (summary: string, extra: Partial<LogEvent> = {}): LogEvent => ({ kind: "operation", op: "exec", summary, body: [], ts: null, ...extra });

async function setUp(log: { events: LogEvent[] | Error }) {
  const { clipboard, written } = recordingClipboard();
  const backend = mockBackend({
    agent_shell_log_events: async () => {
      if (log.events instanceof Error) throw log.events.message;
      return log.events;
    },
    agent_shell_log_clear: async () => {
      log.events = [];
      return null;
    },
  });
  const view = render(
    <I18nProvider>
      <ActivityLog api={backend.api} clipboard={clipboard} now={() => 1000} />
    </I18nProvider>,
  );
  await act(async () => vi.advanceTimersByTimeAsync(0));
  return { ...backend, written, unmount: view.unmount };
}

const poll = () => act(async () => vi.advanceTimersByTimeAsync(kActivityPollMs));
const rows = () => [...document.querySelectorAll(".activity__row .activity__summary")].map((node) => node.textContent);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("ActivityLog", () => {
  it("asks for 400 lines and says when the log is empty", async () => {
    const { bridge } = await setUp({ events: [] });
    expect(bridge.calls[0]).toEqual({ name: "agent_shell_log_events", args: { maxLines: 400 } });
    expect(screen.getByText(en("shell.logEmpty"))).toBeInTheDocument();
  });

  it("folds a log of connection lines into the upkeep bar", async () => {
    await setUp({ events: [link("Connecting to gateway"), link("Connection lost", ["timeout"]), link("Connected")] });
    expect(screen.getByText(en("shell.log.noActivity"))).toBeInTheDocument();
    const bar = screen.getByRole("button", { expanded: false });
    expect(bar).toHaveTextContent(`${en("shell.log.linkSummary", { n: "3" })} · Connected`);
    fireEvent.click(bar);
    const listed = [...document.querySelectorAll(".activity__link")].map((node) => node.textContent);
    expect(listed).toHaveLength(3);
    expect(listed[0]).toContain("Connected");
    expect(listed[1]).toContain("Connection losttimeout");
  });

  it("lists operations newest first, with copy and body on an exec with output", async () => {
    const { written } = await setUp({
      events: [op("Reading notes.md", { op: "download" }), op("ls -la", { body: ["total 0", "a.txt"] }), op("DENIED rm -rf /", { kind: "denied", op: "none" })],
    });
    expect(rows()).toEqual(["DENIED rm -rf /", "ls -la", "Reading notes.md"]);
    const exec = screen.getByText("ls -la").closest("li") as HTMLElement;
    expect(screen.getAllByRole("button", { name: "Copy" })).toHaveLength(1);
    fireEvent.click(within(exec).getByRole("button", { name: en("shell.log.output") }));
    expect(exec.querySelector("pre")?.textContent).toBe("total 0\na.txt");
    await act(async () => fireEvent.click(within(exec).getByRole("button", { name: "Copy" })));
    expect(written).toEqual(["ls -la\ntotal 0\na.txt"]);
    expect(exec.querySelector(".is-ok")).not.toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(1200));
    expect(exec.querySelector(".is-ok")).toBeNull();
  });

  it("keeps an opened body across a poll while the entry's key stays", async () => {
    const log = { events: [op("ls", { body: ["out"] })] as LogEvent[] | Error };
    await setUp(log);
    fireEvent.click(screen.getByRole("button", { name: en("shell.log.output") }));
    await poll();
    expect(document.querySelector("pre")).toHaveTextContent("out");
  });

  it("keeps what it shows and says so when a poll fails", async () => {
    const log = { events: [op("ls")] as LogEvent[] | Error };
    await setUp(log);
    log.events = new Error("read bridge log: permission denied");
    await poll();
    expect(screen.getByRole("alert")).toHaveTextContent("read bridge log: permission denied");
    expect(rows()).toEqual(["ls"]);
    log.events = [op("ls"), op("pwd")];
    await poll();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(rows()).toEqual(["pwd", "ls"]);
  });

  it("clears at once and shows only what comes afterwards", async () => {
    const log = { events: [op("ls")] as LogEvent[] | Error };
    const { names } = await setUp(log);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: en("shell.log.clear") })));
    expect(names()).toEqual(["agent_shell_log_events", "agent_shell_log_clear", "agent_shell_log_events"]);
    expect(screen.getByText(en("shell.logEmpty"))).toBeInTheDocument();
  });

  it("stops polling when it goes", async () => {
    const { names, unmount } = await setUp({ events: [] });
    unmount();
    await poll();
    expect(names()).toEqual(["agent_shell_log_events"]);
  });
});
