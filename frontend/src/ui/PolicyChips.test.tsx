import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { kAppErrorEvent } from "../backend/events";
import { I18nProvider, translate } from "../i18n";
import { PolicyChips, type PolicyChipsProps } from "./PolicyChips";

const addLabel = translate("en", "policy.add");
const removeLabel = translate("en", "policy.remove");

function renderChips(props: Partial<PolicyChipsProps>) {
  const onAdd = vi.fn(async () => {});
  render(
    <I18nProvider>
      <PolicyChips entries={["git status", "ls"]} onAdd={onAdd} onRemove={vi.fn(async () => {})} {...props} />
    </I18nProvider>,
  );
  return { onAdd: (props.onAdd ?? onAdd) as ReturnType<typeof vi.fn>, input: screen.queryByRole("textbox") };
}

describe("PolicyChips", () => {
  it("adds the trimmed text and clears the field once the add succeeded", async () => {
    const { onAdd, input } = renderChips({});
    fireEvent.change(input!, { target: { value: "  npm test  " } });
    fireEvent.keyDown(input!, { key: "Enter" });
    expect(onAdd).toHaveBeenCalledWith("npm test");
    await vi.waitFor(() => expect(input).toHaveValue(""));
  });

  it("keeps Add disabled and Enter idle for spaces only", () => {
    const { onAdd, input } = renderChips({});
    fireEvent.change(input!, { target: { value: "   " } });
    fireEvent.keyDown(input!, { key: "Enter" });
    expect(onAdd).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: addLabel })).toBeDisabled();
  });

  it.each<[string, object]>([
    ["reports composing", { key: "Enter", isComposing: true }],
    ["sends key code 229", { key: "Enter", keyCode: 229 }],
  ])("does not add on Enter while an input method %s", (_, keyEvent) => {
    const { onAdd, input } = renderChips({});
    fireEvent.change(input!, { target: { value: "ni" } });
    fireEvent.keyDown(input!, keyEvent);
    expect(onAdd).not.toHaveBeenCalled();
  });

  it("keeps the typed text and reports the error when the add fails", async () => {
    const reported = vi.fn();
    window.addEventListener(kAppErrorEvent, reported);
    const { input } = renderChips({ onAdd: vi.fn().mockRejectedValue("protected path") });
    fireEvent.change(input!, { target: { value: "/etc" } });
    fireEvent.click(screen.getByRole("button", { name: addLabel }));
    await vi.waitFor(() => expect(reported).toHaveBeenCalled());
    window.removeEventListener(kAppErrorEvent, reported);
    expect((reported.mock.calls[0]?.[0] as CustomEvent).detail).toBe("protected path");
    expect(input).toHaveValue("/etc");
  });

  it("keeps the typed text without reporting when the caller refused and showed the add", async () => {
    const reported = vi.fn();
    window.addEventListener(kAppErrorEvent, reported);
    const onAdd = vi.fn(async () => false);
    const { input } = renderChips({ onAdd });
    fireEvent.change(input!, { target: { value: "/[a-/" } });
    fireEvent.keyDown(input!, { key: "Enter" });
    await vi.waitFor(() => expect(onAdd).toHaveBeenCalled());
    await Promise.resolve();
    window.removeEventListener(kAppErrorEvent, reported);
    expect(reported).not.toHaveBeenCalled();
    expect(input).toHaveValue("/[a-/");
  });

  it("a read-only list shows locks and nothing to change it with", () => {
    renderChips({ readOnly: true });
    expect(document.querySelectorAll(".chip--locked svg")).toHaveLength(2);
    expect(screen.queryByRole("button", { name: removeLabel })).not.toBeInTheDocument();
    expect(screen.queryByRole("textbox")).not.toBeInTheDocument();
  });

  it.each<[string, string | undefined, string]>([
    ["with an empty-list key shows its text", "policy.exec.allowEmpty", translate("en", "policy.exec.allowEmpty")],
    ["without one shows nothing", undefined, ""],
  ])("an empty list %s", (_, emptyKey, text) => {
    renderChips({ entries: [], ...(emptyKey === undefined ? {} : { emptyKey }) });
    expect(document.querySelector(".chips")).toHaveTextContent(text === "" ? /^$/ : text);
  });

  it("removes the entry whose button was pressed", () => {
    const onRemove = vi.fn(async () => {});
    renderChips({ onRemove });
    fireEvent.click(screen.getAllByRole("button", { name: removeLabel })[1]!);
    expect(onRemove).toHaveBeenCalledWith("ls");
  });
});
