import { act, fireEvent, render, screen, within } from "@testing-library/react";

import { createClient } from "../backend/client";
import type { Conversation, SearchResponse } from "../backend/records";
import { I18nProvider } from "../i18n";
import { FakeBridge } from "../test/fake_bridge";
import type { ThreadsDeps } from "./threads_deps";
import { ThreadsSidebar, type ThreadsSidebarProps } from "./ThreadsSidebar";

const now = new Date(2025, 3, 15, 12).getTime();
const thread = (id: string, title: string, extra: Partial<Conversation> = {}): Conversation => ({
  id,
  title,
  created_at: now - 1000,
  last_activity_at: now - 1000,
  is_pinned: false,
  pinned_at: null,
  ...extra,
});

function setup(list: Conversation[], overrides: Partial<ThreadsDeps> = {}, props: Partial<ThreadsSidebarProps> = {}) {
  const bridge = new FakeBridge();
  const log: string[] = [];
  let clock = now;
  const deps: ThreadsDeps = {
    client: createClient(() => bridge),
    list: vi.fn(async () => {
      log.push("list");
      return list;
    }),
    rename: vi.fn(async (id: string, title: string) => void log.push(`rename ${id} ${title}`)),
    remove: vi.fn(async (id: string) => void log.push(`delete ${id}`)),
    pin: vi.fn(async (id: string, pinned: boolean) => void log.push(`pin ${id} ${pinned}`)),
    search: vi.fn(async (): Promise<SearchResponse> => ({ results: [], has_more: false })),
    now: () => clock,
    debug: vi.fn(),
    ...overrides,
  };
  const callbacks = {
    onSelect: vi.fn(),
    onNewChat: vi.fn(),
    onDeleted: vi.fn((id: string) => void log.push(`deleted ${id}`)),
    onOptimisticAbsorbed: vi.fn(),
    onOptimisticTitle: vi.fn(),
    onModeChange: vi.fn(),
    onOpenBridge: vi.fn(),
    onOpenDock: vi.fn(),
  };
  render(
    <I18nProvider>
      <ThreadsSidebar
        activeId={null}
        refreshKey={0}
        hiddenIds={[]}
        optimisticEntries={[]}
        titledOptimisticIds={[]}
        mode="chat"
        center="conversation"
        dockOpen={false}
        dockTab="files"
        deps={deps}
        {...callbacks}
        {...props}
      />
    </I18nProvider>,
  );
  const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(1)));
  return { bridge, deps, log, callbacks, settle, advance: (ms: number) => (clock += ms) };
}

const menuFor = (title: string) => {
  const row = screen.getByText(title).closest(".thread-row") as HTMLElement;
  fireEvent.click(within(row).getByRole("button", { name: "Actions" }));
};

describe("ThreadsSidebar", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"], now }));
  afterEach(() => vi.useRealTimers());

  it("lists threads grouped, pinned first, and takes titles from the title event", async () => {
    const { bridge, callbacks, settle } = setup([thread("a", "Alpha"), thread("p", "Pinned one", { is_pinned: true, pinned_at: 5 })]);
    await settle();
    expect(screen.getAllByRole("heading").map((h) => h.textContent)).toEqual(["Pinned", "Today"]);
    expect(screen.getByRole("separator", { name: "Resize sidebar" })).toHaveAttribute("aria-orientation", "vertical");

    act(() => bridge.emit("chat:thread_title", { conversation_id: "a", title: "Renamed by agent" }));
    expect(screen.getByText("Renamed by agent")).toBeInTheDocument();
    expect(callbacks.onOptimisticAbsorbed).toHaveBeenCalledWith("a");
    act(() => bridge.emit("chat:thread_title", { conversation_id: "fresh", title: "Early" }));
    expect(callbacks.onOptimisticTitle).toHaveBeenCalledWith("fresh", "Early");
  });

  it("draws the direction controls in a title as code points", async () => {
    const { settle } = setup([thread("a", "notes \u202Etxt.sh")]);
    await settle();
    expect(screen.getByText("notes [U+202E]txt.sh")).toBeInTheDocument();
  });

  it("renames with the trimmed text and reloads, and renames nothing to blanks", async () => {
    const { log, settle } = setup([thread("a", "Alpha")]);
    await settle();
    menuFor("Alpha");
    fireEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
    const blank = screen.getByDisplayValue("Alpha");
    fireEvent.change(blank, { target: { value: "   " } });
    fireEvent.submit(blank.closest("form")!);
    await settle();
    expect(log).toEqual(["list"]);

    menuFor("Alpha");
    fireEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
    const field = screen.getByDisplayValue("Alpha");
    fireEvent.change(field, { target: { value: "  Beta " } });
    fireEvent.blur(field);
    await settle();
    expect(log).toEqual(["list", "rename a Beta", "list"]);
  });

  it("deletes after confirmation, reloads, then tells the layout; pins through the menu", async () => {
    const { log, settle } = setup([thread("a", "Alpha")], { remove: vi.fn(() => Promise.reject(new Error("down"))) });
    await settle();
    menuFor("Alpha");
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    expect(screen.getByText("Delete this conversation?")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await settle();
    expect(log).toEqual(["list", "list", "deleted a"]); // a failed delete still reloads

    menuFor("Alpha");
    fireEvent.click(screen.getByRole("menuitem", { name: "Pin to top" }));
    await settle();
    expect(log.slice(3)).toEqual(["pin a true", "list"]);
  });

  it("reloads on focus at most once per 5 s", async () => {
    const { bridge, log, settle, advance } = setup([]);
    await settle();
    act(() => window.dispatchEvent(new Event("focus")));
    act(() => bridge.emit("window:focused", null));
    advance(4999);
    act(() => window.dispatchEvent(new Event("focus")));
    advance(1);
    act(() => bridge.emit("window:focused", null));
    await settle();
    expect(log).toEqual(["list", "list", "list"]);
  });

  it("opens search with Control-K and shows highlighted results with their further matches", async () => {
    const search = vi.fn(
      async (): Promise<SearchResponse> => ({
        results: [
          {
            thread_id: "a",
            title: "Alpha",
            updated_at: now,
            created_at: now,
            is_pinned: false,
            snippet: "the Deploy step",
            match_count: 5,
            matches: [
              { message_id: "m1", snippet: "the Deploy step", role: "user" },
              { message_id: "m2", snippet: "deploy again", role: "agent" },
            ],
          },
        ],
        has_more: false,
      }),
    );
    const { callbacks, settle } = setup([thread("a", "Alpha")], { search });
    await settle();
    expect(screen.getByRole("button", { name: /Search chats/ }).querySelector("kbd")).toHaveTextContent(/^Ctrl\+K$/);
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Recent")).toBeInTheDocument();
    fireEvent.change(within(dialog).getByPlaceholderText("Search chats…"), { target: { value: " deploy" } });
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    expect(search).toHaveBeenCalledWith("deploy", 20, 0);
    expect([...dialog.querySelectorAll("mark")].map((m) => m.textContent)).toEqual(["Deploy"]);
    expect(within(dialog).getByText("5 matches")).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("button", { name: "Actions" }));
    expect(within(dialog).getByText("+3 more matches")).toBeInTheDocument();
    fireEvent.click(within(dialog).getByText("again"));
    expect(callbacks.onSelect).toHaveBeenCalledWith("a");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
