import { act, fireEvent, render, screen, within } from "@testing-library/react";

import { kAppErrorEvent } from "../backend/events";
import type { SyncFolderView } from "../backend/records";
import { I18nProvider, translate } from "../i18n";
import { mockBackend } from "../test/mock_backend";
import { FolderSyncPanel } from "./FolderSyncPanel";
import { readProgress } from "./sync_store";

const en = (key: string) => translate("en", key);

const folder = (id: string, extra: Partial<SyncFolderView> = {}): SyncFolderView => ({
  id,
  path: `/home/me/${id}`,
  enabled: true,
  running: true,
  total: 4,
  synced: 2,
  errored: 0,
  errors: [],
  ...extra,
});

async function setUp(answers: Record<string, (args: unknown) => Promise<unknown>>) {
  const backend = mockBackend(answers);
  const { unmount } = render(
    <I18nProvider>
      <FolderSyncPanel api={backend.api} client={backend.client} />
    </I18nProvider>,
  );
  await act(async () => vi.runOnlyPendingTimersAsync());
  return { ...backend, unmount };
}

const row = (id: string) => document.querySelector(`[data-folder-id="${id}"]`) as HTMLElement;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("FolderSyncPanel list", () => {
  it("shows a skeleton until the list answers, then the empty note", async () => {
    let answer: (value: unknown) => void = () => {};
    const backend = mockBackend({ sync_list: () => new Promise((r) => (answer = r)) });
    render(
      <I18nProvider>
        <FolderSyncPanel api={backend.api} client={backend.client} />
      </I18nProvider>,
    );
    await act(async () => vi.runOnlyPendingTimersAsync());
    expect(document.querySelectorAll(".skeleton__line")).toHaveLength(4);
    await act(async () => answer([]));
    expect(screen.getByText(en("sync.empty"))).toBeInTheDocument();
    expect(document.querySelector(".skeleton")).toBeNull();
  });

  it("draws each folder's state, counts and failed files", async () => {
    const errors = [
      { rel_path: "a.txt", error: "too big" },
      { rel_path: "b/c.md", error: "denied" },
      { rel_path: "d", error: "gone" },
    ];
    await setUp({ sync_list: async () => [folder("one", { errored: 3, errors }), folder("two", { enabled: false, synced: 0, total: 7 })] });
    const one = within(row("one"));
    expect(one.getByText(en("sync.on"))).toBeInTheDocument();
    const failed = one.getByRole("button", { name: "3 errored" });
    expect(failed).toHaveAttribute("title", "a.txt: too big\nb/c.md: denied\nd: gone");
    // The list is reachable without a pointer: the badge is a button that opens it.
    expect(failed).toHaveAttribute("aria-expanded", "false");
    fireEvent.click(failed);
    expect(failed).toHaveAttribute("aria-expanded", "true");
    expect(Array.from(row("one").querySelectorAll(".sync__errors li"), (li) => li.textContent)).toEqual(["a.txt too big", "b/c.md denied", "d gone"]);
    fireEvent.click(failed);
    expect(row("one").querySelector(".sync__errors")).toBeNull();
    expect(one.getByText("2/4 files")).toBeInTheDocument();
    expect(one.getByRole("button", { name: en("sync.pause") })).toBeInTheDocument();
    const two = within(row("two"));
    expect(two.getByText(en("sync.off"))).toBeInTheDocument();
    expect(two.queryByText(/errored/)).toBeNull();
    expect(two.getByText("0/7 files")).toBeInTheDocument();
    expect(two.getByText("/home/me/two")).toBeInTheDocument();
  });

  it("keeps the folders and shows the failure inline when a re-read fails", async () => {
    let fail = false;
    const { bridge } = await setUp({
      sync_list: async () => {
        if (fail) throw { kind: "parse", detail: "database is locked" };
        return [folder("one")];
      },
    });
    fail = true;
    await act(async () => bridge.emit("sync:progress", { folder_id: "one", phase: "idle", current: "", pushed: 1, total: 4, errored: 0 }));
    expect(screen.getByRole("alert")).toHaveTextContent("database is locked");
    expect(row("one")).toBeInTheDocument();
    fail = false;
    await act(async () => bridge.emit("sync:progress", { folder_id: "one", phase: "idle", current: "", pushed: 1, total: 4, errored: 0 }));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("FolderSyncPanel live progress", () => {
  const progress = (phase: string, current = "") => ({ folder_id: "one", phase, current, pushed: 0, total: 4, errored: 0 });

  it.each([
    ["scanning", "", "Scanning…"],
    ["pulling", "from-agent/report.md", "Downloading from-agent/report.md"],
    ["pushing", "notes/a.md", "Uploading notes/a.md"],
  ])("shows the %s line on its folder's row only", async (phase, current, line) => {
    const { bridge, names } = await setUp({ sync_list: async () => [folder("one"), folder("two")] });
    const otherRow = row("two");
    await act(async () => bridge.emit("sync:progress", progress(phase, current)));
    expect(within(row("one")).getByRole("status")).toHaveTextContent(line);
    expect(within(row("two")).queryByRole("status")).toBeNull();
    // Keyed rows: the other folder's row is the same element, and no list was re-read.
    expect(row("two")).toBe(otherRow);
    expect(names()).toEqual(["sync_list"]);
  });

  it("ends the line and refreshes the counts on the idle event", async () => {
    let synced = 2;
    const { bridge, names } = await setUp({ sync_list: async () => [folder("one", { synced })] });
    await act(async () => bridge.emit("sync:progress", progress("pushing", "notes/a.md")));
    synced = 3;
    await act(async () => bridge.emit("sync:progress", { ...progress("idle"), pushed: 1 }));
    expect(within(row("one")).queryByRole("status")).toBeNull();
    expect(within(row("one")).getByText("3/4 files")).toBeInTheDocument();
    expect(names()).toEqual(["sync_list", "sync_list"]);
  });

  it("stops listening when the panel goes", async () => {
    const { bridge, unmount } = await setUp({ sync_list: async () => [] });
    expect(bridge.listening("sync:progress")).toBe(1);
    unmount();
    await act(async () => {});
    expect(bridge.listening("sync:progress")).toBe(0);
  });

  it.each([
    [null],
    [{ phase: "pushing" }],
    [{ folder_id: "one", phase: "teleporting" }],
  ])("drops the malformed payload %j", (payload) => {
    expect(readProgress(payload)).toBeNull();
  });
});

describe("FolderSyncPanel actions", () => {
  it("pauses, resumes and removes a folder, reading the list after each", async () => {
    const { names, bridge } = await setUp({
      sync_list: async () => [folder("one"), folder("two", { enabled: false })],
      sync_set_enabled: async () => null,
      sync_remove_folder: async () => null,
    });
    await act(async () => fireEvent.click(within(row("one")).getByRole("button", { name: en("sync.pause") })));
    await act(async () => fireEvent.click(within(row("two")).getByRole("button", { name: en("sync.resume") })));
    await act(async () => fireEvent.click(within(row("two")).getByRole("button", { name: en("sync.remove") })));
    expect(names()).toEqual(["sync_list", "sync_set_enabled", "sync_list", "sync_set_enabled", "sync_list", "sync_remove_folder", "sync_list"]);
    expect(bridge.calls.filter((c) => c.name !== "sync_list").map((c) => c.args)).toEqual([
      { id: "one", enabled: false },
      { id: "two", enabled: true },
      { id: "two" },
    ]);
  });

  it("lets a failed toggle reach the page's error capture", async () => {
    const errors: unknown[] = [];
    const onError = (event: Event) => errors.push((event as CustomEvent).detail);
    window.addEventListener(kAppErrorEvent, onError);
    await setUp({ sync_list: async () => [folder("one")], sync_set_enabled: async () => Promise.reject("store is read-only") });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: en("sync.pause") })));
    window.removeEventListener(kAppErrorEvent, onError);
    expect(errors).toHaveLength(1);
  });

  it("adds the chosen folder, showing Choosing… while the dialog is open", async () => {
    let choose: (path: string | null) => void = () => {};
    const listed: SyncFolderView[] = [];
    const { bridge, names } = await setUp({
      sync_list: async () => [...listed],
      sync_pick_folder: () => new Promise((r) => (choose = r)),
      sync_add_folder: async (args) => {
        listed.push(folder("new", { path: (args as { path: string }).path }));
        return listed[0];
      },
    });
    fireEvent.click(screen.getByRole("button", { name: en("sync.choose") }));
    expect(screen.getByRole("button", { name: en("sync.picking") })).toBeDisabled();
    await act(async () => choose("/home/me/notes"));
    expect(bridge.calls.find((c) => c.name === "sync_add_folder")?.args).toEqual({ path: "/home/me/notes" });
    expect(names()).toEqual(["sync_list", "sync_pick_folder", "sync_add_folder", "sync_list"]);
    expect(within(row("new")).getByText("/home/me/notes")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: en("sync.choose") })).toBeEnabled();
  });

  it("adds nothing and shows no error when the dialog is cancelled", async () => {
    const { names } = await setUp({ sync_list: async () => [], sync_pick_folder: async () => null });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: en("sync.choose") })));
    expect(names()).toEqual(["sync_list", "sync_pick_folder"]);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: en("sync.choose") })).toBeEnabled();
  });

  type Answers = Record<string, (args: unknown) => Promise<unknown>>;
  it.each<[string, Answers]>([
    ["the dialog", { sync_pick_folder: async () => Promise.reject("no display") }],
    ["the add", { sync_pick_folder: async () => "/etc/passwd", sync_add_folder: async () => Promise.reject({ kind: "parse", detail: "not a directory" }) }],
  ])("shows the add failure when %s fails", async (_, answers) => {
    await setUp({ sync_list: async () => [], ...answers });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: en("sync.choose") })));
    expect(screen.getByRole("alert")).toHaveTextContent(en("sync.addFailed"));
    expect(screen.getByRole("button", { name: en("sync.choose") })).toBeEnabled();
  });
});
