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

  it("draws a block growing past many groups of lines as the whole block", () => {
    const code = Array.from({ length: 150 }, (_, n) => `line ${n}`).join("\n");
    const block = (text: string) => (
      <I18nProvider>
        <CodeBlock code={text} language="txt" />
      </I18nProvider>
    );
    const drawn = (text: string) => {
      const view = render(block(text));
      const html = view.container.innerHTML;
      view.unmount();
      return html;
    };
    const growing = render(block(""));
    for (let end = 0; end <= code.length; end += 97) {
      const text = `${code.slice(0, end)}\n`;
      growing.rerender(block(text));
      expect(growing.container.innerHTML, text).toBe(drawn(text));
    }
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
