import { fireEvent, render, screen } from "@testing-library/react";

import type { EventPayloads } from "../backend/events";
import { applyStreamEvent, type StreamEvent } from "../chat/store/stream_events";
import type { PendingTurn } from "../chat/store/types";
import { I18nProvider } from "../i18n";
import { kMaxToolRows, kToolRowsStep } from "./tool_groups";
import { ToolList } from "./ToolList";

// A turn after the backend's chat:tool events, each as the bridge relays the service's.
function turnAfter(events: Pick<EventPayloads["chat:tool"], "kind" | "data">[]): PendingTurn {
  let turn: PendingTurn = { userText: "hi", attachments: [], agentText: "", status: "sending", turnStartedAt: 0 };
  for (const payload of events) turn = applyStreamEvent(turn, { name: "chat:tool", payload: { conversation_id: "c1", ...payload } } as StreamEvent, true);
  return turn;
}

const start = (i: number, command: string) => ({ kind: "start" as const, data: { tool_use_id: `t${i}`, tool_name: "bash", input: { command } } });

const show = (turn: PendingTurn) =>
  render(
    <I18nProvider>
      <ToolList calls={turn.toolCalls ?? []} />
    </I18nProvider>,
  );

describe("ToolList of thousands of calls", () => {
  it("draws 3 000 alike running calls as one row with their count", () => {
    const { container } = show(turnAfter(Array.from({ length: 3000 }, (_, i) => start(i, "ls"))));
    expect(container.querySelectorAll(".tool")).toHaveLength(1);
    expect(container.querySelector(".tool__count")).toHaveTextContent("×3000");
  });

  it("keeps the newest rows of 3 000 different running calls in sight, the rest folded and drawn a step at a time", () => {
    const { container } = show(turnAfter(Array.from({ length: 3000 }, (_, i) => start(i, `cat file-${i}`))));
    const details = () => [...container.querySelectorAll(".tool__detail")].map((detail) => detail.textContent);
    expect(details()).toEqual(Array.from({ length: kMaxToolRows }, (_, i) => `cat file-${3000 - kMaxToolRows + i}`));
    fireEvent.click(screen.getByRole("button", { name: /2992 more tool calls/ }));
    expect(container.querySelectorAll(".tool")).toHaveLength(kToolRowsStep + kMaxToolRows);
    expect(details()[0]).toBe("cat file-0");
    fireEvent.click(screen.getByRole("button", { name: `Show ${kToolRowsStep} more (${3000 - kMaxToolRows - kToolRowsStep} not shown)` }));
    expect(container.querySelectorAll(".tool")).toHaveLength(2 * kToolRowsStep + kMaxToolRows);
  });

  it("counts alike running calls together and a finished one apart, and parts unlike calls", () => {
    const events = [start(0, "ls"), start(1, "ls"), { kind: "complete" as const, data: { tool_use_id: "t1", output: "ok" } }, start(2, "ls"), start(3, "pwd")];
    const { container } = show(turnAfter(events));
    expect([...container.querySelectorAll(".tool")].map((row) => [row.querySelector(".tool__detail")?.textContent, row.querySelector(".tool__count")?.textContent ?? ""])).toEqual([
      ["ls", "×2"],
      ["pwd", ""],
    ]);
    expect(screen.getByRole("button", { name: /1 tool calls completed/ })).toBeInTheDocument();
  });

  it("opens an output of megabytes at its start and its end, with the note that it was cut", () => {
    const output = `${"o".repeat(2_000_000)}\n${"line\n".repeat(200_000)}exit status 1`;
    const { container } = show(turnAfter([start(0, "make"), { kind: "complete" as const, data: { tool_use_id: "t0", output } }]));
    fireEvent.click(container.querySelector(".tool__header") as HTMLElement);
    const shown = container.querySelector(".tool__output")?.textContent ?? "";
    expect(shown.endsWith("exit status 1")).toBe(true);
    expect(shown.length).toBeLessThan(output.length / 4);
    expect(screen.getByRole("note")).toHaveTextContent("Reply cut");
  });
});
