import { act, fireEvent, render, screen } from "@testing-library/react";

import { I18nProvider } from "../i18n";
import { CodeBlock, codeLines, kCopiedMs } from "./CodeBlock";

describe("code block", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ["a\nb\n", ["a", "b"]],
    ["a\n\n", ["a", ""]],
    ["", [""]],
    ["one", ["one"]],
  ])("splits %j into its lines", (code, lines) => {
    expect(codeLines(code)).toEqual(lines);
  });

  it.each([
    ["a copy that reached the clipboard", { ok: true, bytes: 3, backend: "x" }, "Copied!"],
    ["a refused copy", { ok: false, bytes: 0, backend: "none" }, "Copy"],
  ])("after %s shows %s", async (_name, answer, label) => {
    vi.useFakeTimers();
    const clipboard = { writeText: vi.fn(() => Promise.resolve(answer)) };
    render(
      <I18nProvider>
        <CodeBlock code={"ls\n"} language="SH" clipboard={clipboard} />
      </I18nProvider>,
    );
    expect(screen.getByText("sh")).toBeInTheDocument();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy" })));
    expect(clipboard.writeText).toHaveBeenCalledWith("ls\n");
    expect(screen.getByRole("button", { name: label })).toBeInTheDocument();
    act(() => void vi.advanceTimersByTime(kCopiedMs));
    expect(screen.getByRole("button", { name: "Copy" })).toBeInTheDocument();
  });
});
