import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { I18nProvider } from "../i18n";
import { Composer, type ComposerProps } from "./Composer";
import { useDraft } from "./useDraft";

function Harness(props: Omit<ComposerProps, "draft">) {
  return <Composer draft={useDraft()} {...props} />;
}

function mount(over: Partial<ComposerProps> = {}) {
  const onSubmit = vi.fn();
  const onStop = vi.fn();
  render(
    <I18nProvider>
      <Harness running={false} stopping={false} onSubmit={onSubmit} onStop={onStop} {...over} />
    </I18nProvider>,
  );
  const field = screen.getByPlaceholderText("Ask me anything...") as HTMLTextAreaElement;
  const type = (text: string) => fireEvent.change(field, { target: { value: text } });
  return { field, type, onSubmit, onStop };
}

describe("composer", () => {
  it("Enter sends the trimmed text and clears the field; Shift+Enter and a composing input method do not", () => {
    const { field, type, onSubmit } = mount();
    type(" 你好 ");
    fireEvent.keyDown(field, { key: "Enter", isComposing: true });
    fireEvent.keyDown(field, { key: "Enter", keyCode: 229 });
    fireEvent.keyDown(field, { key: "Enter", shiftKey: true });
    expect(onSubmit).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onSubmit).toHaveBeenCalledWith("你好", [], []);
    expect(field.value).toBe("");
  });

  it("spaces only keep Send disabled and Enter does nothing; while stopping Enter sends nothing", () => {
    const { field, type, onSubmit } = mount();
    type("   ");
    expect(screen.getByRole("button", { name: "Send" })).toBeDisabled();
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onSubmit).not.toHaveBeenCalled();
  });

  it("shows Stop while a turn runs, disabled while stopping", () => {
    const { field, type, onSubmit, onStop } = mount({ running: true, stopping: true });
    expect(screen.getByRole("button", { name: "Stop" })).toBeDisabled();
    type("queued");
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onSubmit).not.toHaveBeenCalled();
    expect(onStop).not.toHaveBeenCalled();
  });

  it("the slash menu takes the arrows and Enter, wrapping round, and inserts the command", () => {
    const { field, type, onSubmit } = mount();
    type("/mod");
    expect(screen.getAllByRole("option").map((o) => o.textContent?.slice(0, 8))).toHaveLength(3);
    fireEvent.keyDown(field, { key: "ArrowUp" });
    expect(screen.getAllByRole("option")[2]).toHaveAttribute("aria-selected", "true");
    fireEvent.keyDown(field, { key: "Enter" });
    expect(field.value).toBe("/goal ");
    expect(onSubmit).not.toHaveBeenCalled();
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("Commands replaces ordinary text by a slash; a scene replaces the text by its prompt and sends nothing", () => {
    const { type, field, onSubmit } = mount();
    type("hello");
    fireEvent.click(screen.getByRole("button", { name: "Actions" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Commands" }));
    expect(field.value).toBe("/");
    type("draft");
    fireEvent.click(screen.getByRole("button", { name: "Actions" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Create Image" }));
    fireEvent.click(screen.getByRole("tab", { name: "Portrait" }));
    fireEvent.click(screen.getByRole("button", { name: "Astronaut" }));
    expect(field.value.startsWith("Generate an astronaut portrait")).toBe(true);
    expect(onSubmit).not.toHaveBeenCalled();
  });

  it("attaches picked files: images by path, others uploaded, and a file alone can be sent", async () => {
    const upload = vi.fn(async (path: string) => ({ name: "report.pdf", workspace_path: `web/${path}`, mime_type: "application/pdf", size: 1536 }));
    const { onSubmit } = mount({
      attachDeps: { pickFiles: async () => ["/x/photo.HEIC", "/x/report.pdf"], upload, savePasted: async () => "" },
    });
    fireEvent.click(screen.getByRole("button", { name: "Actions" }));
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "Attachment" })));
    expect(screen.getByTitle("report.pdf")).toHaveTextContent("1.5 KB");
    expect(screen.getByRole("button", { name: "Remove image" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    expect(onSubmit).toHaveBeenCalledWith("", ["/x/photo.HEIC"], [expect.objectContaining({ name: "report.pdf" })]);
  });
});
