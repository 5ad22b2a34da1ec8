import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { I18nProvider, translate } from "../i18n";
import type { ClipboardService } from "../ui/clipboard";
import { createToastQueue } from "../ui/toast_queue";
import { kCopiedForMs, MigrationDialog } from "./MigrationDialog";
import { createMigrationDialogStore } from "./migration_store";

function setUp(ok: boolean) {
  const store = createMigrationDialogStore();
  const toasts = createToastQueue();
  const clipboard: ClipboardService = {
    writeText: vi.fn(async (text: string) => ({ ok, bytes: text.length, backend: "nspasteboard" })),
    readText: vi.fn(async () => ""),
  };
  render(
    <I18nProvider>
      <MigrationDialog store={store} toasts={toasts} clipboard={clipboard} />
    </I18nProvider>,
  );
  act(() => store.getState().open());
  return { store, toasts, clipboard };
}

const button = (key: string) => screen.getByText(translate("en", key), { selector: "button" });
const copyButton = () => button("migration.copy");

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("MigrationDialog", () => {
  it("copies exactly the prompt it shows, placeholders included, and marks it copied for 2 s", async () => {
    const { clipboard, toasts } = setUp(true);
    const shown = screen.getByTestId("export-prompt").textContent;
    expect(shown).toContain("<CODE>");
    expect(shown).toContain("<DOWNLOAD_TOKEN>");

    await act(async () => fireEvent.click(copyButton()));
    expect(clipboard.writeText).toHaveBeenCalledWith(shown);
    expect(toasts.getState().toasts).toMatchObject([{ status: "success", title: translate("en", "migration.toast.copied") }]);
    expect(button("migration.copied")).toHaveClass("is-ok");

    act(() => vi.advanceTimersByTime(kCopiedForMs));
    expect(copyButton()).toBeInTheDocument();
  });

  it("a refused copy shows the error toast and no copied mark", async () => {
    const { toasts } = setUp(false);
    await act(async () => fireEvent.click(copyButton()));
    expect(toasts.getState().toasts).toMatchObject([{ status: "error", title: translate("en", "migration.toast.copyFailed") }]);
    expect(copyButton()).not.toHaveClass("is-ok");
  });

  it("closes on a backdrop click but not on a click inside the card", () => {
    const { store } = setUp(true);
    fireEvent.click(screen.getByRole("dialog"));
    expect(store.getState().isOpen).toBe(true);
    fireEvent.click(screen.getByRole("dialog").parentElement!);
    expect(store.getState().isOpen).toBe(false);
  });

  it("offers the reward of 10 credits in the hint", () => {
    setUp(true);
    const hint = translate("en", "migration.hint", { amount: 10 });
    expect(screen.getByText(hint)).toBeInTheDocument();
  });
});
