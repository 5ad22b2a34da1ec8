import { act, fireEvent, render, screen } from "@testing-library/react";

import type { BrowserStatus } from "../backend/records";
import { I18nProvider, translate } from "../i18n";
import { deferred, mockBackend } from "../test/mock_backend";
import { ControlledBrowserPanel } from "./ControlledBrowserPanel";

const en = (key: string) => translate("en", key);
const status = (running: boolean, chrome_path: string | null = "/usr/bin/chromium"): BrowserStatus => ({ running, port: 9333, chrome_path });

async function setUp(answers: Record<string, (args: unknown) => Promise<unknown>>) {
  const backend = mockBackend(answers);
  render(
    <I18nProvider>
      <ControlledBrowserPanel api={backend.api} />
    </I18nProvider>,
  );
  await act(async () => new Promise((r) => setTimeout(r, 0)));
  return backend;
}

describe("ControlledBrowserPanel", () => {
  it("shows the no-browser alert and no button when none is installed", async () => {
    await setUp({ browser_status: async () => status(false, null) });
    expect(screen.getByRole("alert")).toHaveTextContent(en("browser.noChrome"));
    expect(screen.queryByRole("button")).toBeNull();
    expect(screen.getByRole("status")).toHaveTextContent(en("browser.state.stopped"));
  });

  it("starts the browser, disabled while busy, and shows its endpoint", async () => {
    const start = deferred<BrowserStatus>();
    const { names } = await setUp({ browser_status: async () => status(false), browser_start: () => start.promise });
    expect(screen.queryByText(en("browser.port"))).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: en("browser.start") }));
    expect(screen.getByRole("button", { name: en("browser.start") })).toBeDisabled();
    await act(async () => start.resolve(status(true)));
    expect(screen.getByRole("status")).toHaveTextContent(en("browser.state.running"));
    expect(screen.getByText(en("browser.port")).nextSibling).toHaveTextContent("localhost:9333");
    expect(screen.getByText(en("browser.agentHint"))).toBeInTheDocument();
    expect(screen.getByRole("button", { name: en("browser.stop") })).toBeEnabled();
    expect(names()).toEqual(["browser_status", "browser_start"]);
  });

  it.each([
    ["a text", "failed to launch Chrome: permission denied", "failed to launch Chrome: permission denied"],
    ["a record's detail", { kind: "spawn", detail: "no such file" }, "no such file"],
    ["a record's text form", { code: 3 }, '{"code":3}'],
  ])("shows a failed stop's error given as %s and keeps the status", async (_, error, shown) => {
    await setUp({ browser_status: async () => status(true), browser_stop: async () => Promise.reject(error) });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: en("browser.stop") })));
    expect(screen.getByRole("alert")).toHaveTextContent(shown);
    expect(screen.getByRole("button", { name: en("browser.stop") })).toBeEnabled();
  });

  it("shows a skeleton until the status answers", async () => {
    await setUp({ browser_status: () => new Promise(() => {}) });
    expect(document.querySelectorAll(".skeleton__line")).toHaveLength(3);
  });
});
