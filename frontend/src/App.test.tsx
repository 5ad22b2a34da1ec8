import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { App } from "./App";
import { createClient } from "./backend/client";
import { FakeBridge, installBridge } from "./test/fake_bridge";

const fixedNow = () => new Date("2026-03-01T10:20:30Z");

describe("App", () => {
  it("shows the platform status the backend answers", async () => {
    installBridge(new FakeBridge({ platform_status: async () => ({ backend: "headless", windows: ["main"] }) }));
    render(<App client={createClient()} />);
    expect(await screen.findByTestId("status")).toHaveTextContent('"backend": "headless"');
  });

  it.each([
    ["a refused command", () => installBridge(new FakeBridge()), "Command platform_status not found"],
    ["a page without the bridge", () => {}, "not available in this page"],
  ])("shows the error for %s", async (_, setUp, text) => {
    setUp();
    render(<App client={createClient()} />);
    expect(await screen.findByTestId("status-error")).toHaveTextContent(text);
  });

  it("shows when a focus event arrived and stops listening when it goes away", async () => {
    const bridge = new FakeBridge({ platform_status: async () => "ok" });
    installBridge(bridge);
    const view = render(<App client={createClient()} now={fixedNow} />);
    await screen.findByTestId("status");
    expect(screen.getByText("No focus event yet.")).toBeInTheDocument();

    act(() => bridge.emit("window:focused", { label: "main" }));

    const arrival = screen.getByTestId("focus");
    expect(arrival.querySelector("time")).toHaveAttribute("dateTime", "2026-03-01T10:20:30.000Z");
    expect(arrival).toHaveTextContent('"label": "main"');
    view.unmount();
    expect(bridge.listening("window:focused")).toBe(0);
  });
});
