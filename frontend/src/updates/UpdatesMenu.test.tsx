import { act, fireEvent, render, screen, within } from "@testing-library/react";

import type { AppUpdateCheck } from "../backend/records";
import { I18nProvider, translate } from "../i18n";
import { deferred, mockBackend, recordingClipboard } from "../test/mock_backend";
import { manualUpgradeCommand, noteLines } from "./manual_command";
import { UpdatesMenu } from "./UpdatesMenu";
import { createUpdatesStore, kRestartDelayMs, kRevealFailed, kUpdateCheckMs } from "./updates_store";

const en = (key: string, values?: Record<string, string>) => translate("en", key, values);
const appCheck = (extra: Partial<AppUpdateCheck> = {}): AppUpdateCheck => ({
  update_available: true,
  current: "0.5.48",
  latest: "0.6.0",
  can_auto_upgrade: true,
  installChannel: "cask",
  ...extra,
});

type Answers = Record<string, (args: unknown) => Promise<unknown>>;

async function setUp(answers: Answers) {
  const backend = mockBackend({
    cli_update_check: async () => ({ update_available: false, raw: "kestrelon is up to date" }),
    app_update_check: async () => appCheck({ update_available: false }),
    ...answers,
  });
  const logged: unknown[][] = [];
  const uncaught: unknown[] = [];
  const store = createUpdatesStore({
    api: backend.api,
    logError: (...args) => void logged.push(args),
    later: (run, ms) => void setTimeout(run, ms),
    uncaught: (error) => void uncaught.push(error),
  });
  const { clipboard, written } = recordingClipboard();
  const view = render(
    <I18nProvider>
      <header>
        <UpdatesMenu store={store} client={backend.client} clipboard={clipboard} />
      </header>
    </I18nProvider>,
  );
  await act(async () => vi.advanceTimersByTimeAsync(0));
  return { ...backend, store, logged, uncaught, written, unmount: view.unmount };
}

const chip = () => screen.getByRole("button", { name: en("updates.chip") });
const openPopover = () => fireEvent.click(chip());
const appRow = () => within(screen.getByRole("region", { name: en("updates.app.title") }));
const cliRow = () => within(screen.getByRole("region", { name: en("updates.cli.title") }));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("UpdatesMenu checks", () => {
  it("shows nothing while neither has an update, and checks again every 30 minutes", async () => {
    const { names } = await setUp({});
    expect(screen.queryByRole("button")).toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(kUpdateCheckMs));
    expect(names().sort()).toEqual(["app_update_check", "app_update_check", "cli_update_check", "cli_update_check"]);
  });

  it("offers a tool update alone with the app line still checking when the app check fails", async () => {
    const { logged } = await setUp({
      cli_update_check: async () => ({ update_available: true, raw: "0.5.49 available" }),
      app_update_check: async () => Promise.reject("feed unreachable"),
    });
    openPopover();
    expect(cliRow().getByText(en("updates.cli.available"))).toBeInTheDocument();
    expect(appRow().getByText(en("updates.app.checking"))).toBeInTheDocument();
    expect(logged[0]?.[0]).toBe("app update check failed:");
  });

  it("keeps the known state when a later check fails", async () => {
    let fail = false;
    await setUp({ app_update_check: async () => (fail ? Promise.reject("offline") : appCheck()) });
    fail = true;
    await act(async () => vi.advanceTimersByTimeAsync(kUpdateCheckMs));
    openPopover();
    expect(appRow().getByText(en("updates.app.available", { version: "0.6.0" }))).toBeInTheDocument();
  });

  it("closes on its × and on a press outside", async () => {
    await setUp({ app_update_check: async () => appCheck() });
    openPopover();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    openPopover();
    fireEvent.mouseDown(screen.getByRole("dialog"));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("UpdatesMenu tool update", () => {
  it("updates the tool, then marks it done and checks it no more", async () => {
    const apply = deferred<null>();
    const { names } = await setUp({
      cli_update_check: async () => ({ update_available: true, raw: "" }),
      cli_update_apply: () => apply.promise,
    });
    openPopover();
    fireEvent.click(cliRow().getByRole("button", { name: en("updates.cli.update") }));
    expect(cliRow().getByRole("button", { name: en("updates.cli.updating") })).toBeDisabled();
    await act(async () => apply.resolve(null));
    expect(cliRow().getByText(en("updates.cli.done"))).toBeInTheDocument();
    expect(cliRow().queryByRole("button")).toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(kUpdateCheckMs));
    expect(names().filter((n) => n === "cli_update_check")).toHaveLength(1);
  });

  it("returns the button after a failed update", async () => {
    await setUp({ cli_update_check: async () => ({ update_available: true, raw: "" }), cli_update_apply: async () => Promise.reject({ kind: "exit", code: 1, stderr: "" }) });
    openPopover();
    await act(async () => fireEvent.click(cliRow().getByRole("button", { name: en("updates.cli.update") })));
    expect(cliRow().getByRole("button", { name: en("updates.cli.update") })).toBeEnabled();
  });
});

describe("UpdatesMenu application upgrade", () => {
  it("draws release notes line by line", async () => {
    await setUp({ app_update_check: async () => appCheck({ notes: "# 0.6.0\n## Fixes\n- faster sync\n* fewer crashes\n\nThanks" }) });
    openPopover();
    const notes = document.querySelector(".updates__notes") as HTMLElement;
    expect([...notes.children].map((node) => `${node.tagName}:${node.textContent}`)).toEqual([
      `SPAN:${en("updates.app.notes")}`,
      "H4:0.6.0",
      "H5:Fixes",
      "P:• faster sync",
      "P:• fewer crashes",
      "DIV:",
      "P:Thanks",
    ]);
  });

  it("streams the upgrade's phase and line, then restarts on its own 600 ms after success", async () => {
    const upgrade = deferred<null>();
    const { bridge, names } = await setUp({
      app_update_check: async () => appCheck({ notes: "- news" }),
      app_upgrade: () => upgrade.promise,
      app_restart: async () => null,
    });
    openPopover();
    fireEvent.click(appRow().getByRole("button", { name: en("updates.app.upgrade") }));
    expect(appRow().getByRole("button", { name: en("updates.app.upgrading") })).toBeDisabled();
    expect(appRow().getByRole("status")).toHaveTextContent(en("updates.app.phase.working"));
    expect(document.querySelector(".updates__notes")).toBeNull();
    await act(async () => bridge.emit("app_upgrade:progress", { phase: "installing", line: "==> Pouring kestrelon-app" }));
    expect(appRow().getByRole("status")).toHaveTextContent(en("updates.app.phase.installing"));
    expect(screen.getByRole("progressbar", { name: en("updates.app.upgrading") }).nextSibling).toHaveTextContent("==> Pouring kestrelon-app");
    await act(async () => upgrade.resolve(null));
    expect(appRow().getByText(en("updates.app.done"))).toBeInTheDocument();
    expect(appRow().getByRole("button", { name: en("updates.app.restart") })).toBeInTheDocument();
    expect(names()).not.toContain("app_restart");
    await act(async () => vi.advanceTimersByTimeAsync(kRestartDelayMs));
    expect(names().filter((n) => n === "app_restart")).toHaveLength(1);
  });

  it("offers the manual formula command at once when the app cannot upgrade itself", async () => {
    const { written } = await setUp({ app_update_check: async () => appCheck({ can_auto_upgrade: false, installChannel: "formula" }) });
    openPopover();
    expect(appRow().queryByRole("button")).toBeNull();
    const command = manualUpgradeCommand("formula");
    expect(screen.getByText(command)).toBeInTheDocument();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: en("updates.copy") })));
    expect(written).toEqual([command]);
    expect(screen.getByRole("button", { name: en("updates.copied") })).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTimeAsync(1500));
    expect(screen.getByRole("button", { name: en("updates.copy") })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: en("updates.app.revealLog") })).toBeNull();
  });

  it("after a failed upgrade shows the failure, the manual command and the install log", async () => {
    let reveal: () => Promise<unknown> = async () => "/logs/install-1.log";
    const { logged } = await setUp({
      app_update_check: async () => appCheck({ notes: "- news" }),
      app_upgrade: async () => Promise.reject("brew exited with 1"),
      install_log_reveal: () => reveal(),
    });
    openPopover();
    await act(async () => fireEvent.click(appRow().getByRole("button", { name: en("updates.app.upgrade") })));
    expect(appRow().getByText(en("updates.app.failed"))).toBeInTheDocument();
    expect(appRow().queryByRole("button")).toBeNull();
    expect(document.querySelector(".updates__notes")).toBeNull();
    expect(screen.getByText(manualUpgradeCommand("cask"))).toBeInTheDocument();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: en("updates.app.revealLog") })));
    expect(screen.getByText("/logs/install-1.log")).toHaveAttribute("title", "/logs/install-1.log");
    reveal = async () => Promise.reject("no install log");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: en("updates.app.revealLog") })));
    expect(screen.getByText(kRevealFailed)).toBeInTheDocument();
    expect(logged.at(-1)?.[0]).toBe("install log reveal failed:");
    expect(chip()).toBeInTheDocument();
  });
});

describe("the manual command and notes", () => {
  it.each([
    ["cask", "brew upgrade --cask kestrelon-app-release"],
    ["formula", "brew upgrade kestrelon-app"],
  ] as const)("for the %s channel ends with %s", (channel, last) => {
    expect(manualUpgradeCommand(channel, "https://tap.example/tap.git")).toBe(
      `brew tap kestrelon/tap https://tap.example/tap.git && brew trust kestrelon/tap && brew update && brew upgrade kestrelon && ${last}`,
    );
  });

  it("reads a line with a marker but no space as plain text", () => {
    expect(noteLines("-not a bullet\n##no heading")).toEqual([
      { kind: "text", text: "-not a bullet" },
      { kind: "text", text: "##no heading" },
    ]);
  });
});
