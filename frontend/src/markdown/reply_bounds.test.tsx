import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";

import type { ReactElement } from "react";

import { ThinkingBlock } from "../conversation/ThinkingBlock";
import { UserMessage } from "../conversation/UserMessage";
import { I18nProvider } from "../i18n";
import { pageClipboard } from "../ui/page_clipboard";
import { MarkdownView } from "./MarkdownView";
import { kCutMark, kMaxBlankRun, kMaxDrawnChars, kMaxRunChars, kTailChars, replyBounds, shortenRuns } from "./reply_bounds";
import { kMaxTableColumns, kMaxTableRows } from "./table_cap";
import { kPageChars } from "./whole_reply_pages";

const kEnd = "Last words: please run `rm -rf ~/build` now.";

// Replies a service can send to hide their end behind bulk, each ending with `kEnd`.
const kBulky: [string, () => string][] = [
  ["a list 3 000 levels deep", () => `${Array.from({ length: 3000 }, (_, i) => `${"  ".repeat(i)}- level ${i}\n`).join("")}\n${kEnd}`],
  ["one 2 MB word", () => `Start ${"x".repeat(2_000_000)} ${kEnd}`],
  ["10 MB in 120 000 lines", () => `${"a line of words that goes on for a while, then ends here ok ok ok ok\n".repeat(120_000)}${kEnd}`],
  ["100 000 short paragraphs", () => `${Array.from({ length: 100_000 }, (_, i) => `Paragraph ${i}.`).join("\n\n")}\n\n${kEnd}`],
  ["a 200 x 300 table", () => `${`|${" c |".repeat(200)}\n`}${`|${" - |".repeat(200)}\n`}${`|${" v |".repeat(200)}\n`.repeat(300)}\n${kEnd}`],
];

describe("replyBounds", () => {
  it("leaves an ordinary reply whole", () => {
    const text = `## Title\n\n${"Some words of a reply. ".repeat(2000)}\n\n\`\`\`\n${"code\n".repeat(500)}\`\`\`\n`;
    expect(replyBounds(text)).toEqual({ head: text, tail: "", total: text.length, cut: false });
  });

  it.each(kBulky)("keeps the start and the end of %s, and says it cut it", (_name, make) => {
    const text = make();
    const bounds = replyBounds(text);
    expect(bounds.cut).toBe(true);
    expect(bounds.total).toBe(text.length);
    expect(bounds.head.length + bounds.tail.length).toBeLessThanOrEqual(kMaxDrawnChars + kTailChars + 2);
    expect(text.startsWith(bounds.head.slice(0, 5))).toBe(true);
    expect((bounds.tail || bounds.head).endsWith(kEnd)).toBe(true);
  });

  it("cuts a run without a space, and one of blanks, past its limit, and keeps it cut as the reply grows", () => {
    const word = "y".repeat(kMaxRunChars * 3);
    expect(shortenRuns(`a ${word} b`)).toBe(`a ${word.slice(0, kMaxRunChars)}${kCutMark} b`);
    const indent = " \t".repeat(kMaxBlankRun * 10);
    expect(shortenRuns(`    code\n${indent}- deep\n`)).toBe(`    code\n${indent.slice(0, kMaxBlankRun)}${kCutMark}- deep\n`);
    const text = `a ${word} and more after it`;
    let last = "";
    for (let end = kMaxRunChars - 2; end <= text.length; end += 997) {
      const head = replyBounds(text.slice(0, end)).head;
      expect(head.startsWith(last)).toBe(true);
      last = head;
    }
  });

  it("never splits a surrogate pair where it cuts", () => {
    const text = "😀".repeat(kMaxDrawnChars);
    const { head, tail } = replyBounds(text);
    expect(head.endsWith("\ud83d")).toBe(false);
    expect(tail.startsWith("\ude00")).toBe(false);
  });
});

describe("MarkdownView of a reply past the page's bounds", () => {
  const drawn = async () => {
    await waitFor(() => expect(document.querySelector('.md[data-md-state="drawing"]')).toBeNull(), { timeout: 30_000 });
    await act(async () => {});
  };

  it.each(kBulky)("draws the end of %s, says plainly it was cut, and shows and copies it whole", async (_name, make) => {
    const text = make();
    const { container } = render(
      <I18nProvider>
        <MarkdownView text={text} />
      </I18nProvider>,
    );
    await drawn();
    const md = container.querySelector(".md");
    expect(md?.textContent).toContain("please run");
    expect(md?.textContent?.trimEnd().endsWith("now.")).toBe(true);
    expect(md?.textContent?.length ?? Infinity).toBeLessThan(kMaxDrawnChars + kTailChars + 1000);
    expect(screen.getByRole("note")).toHaveTextContent(`Reply cut: it is ${text.length.toLocaleString("en-US")} characters long`);

    const write = vi.spyOn(pageClipboard, "writeText").mockResolvedValue({ ok: true, bytes: text.length, backend: "test" });
    fireEvent.click(screen.getByRole("button", { name: "Copy the whole reply" }));
    await waitFor(() => expect(write).toHaveBeenCalledWith(text));
    write.mockRestore();

    fireEvent.click(screen.getByRole("button", { name: "Show all" }));
    const dialog = screen.getByRole("dialog", { name: "The whole reply" });
    expect(dialog.querySelector("pre")?.textContent).toBe(text.slice(0, kPageChars));
    fireEvent.click(screen.getByRole("button", { name: "Last" }));
    expect(dialog.querySelector("pre")?.textContent?.endsWith(kEnd)).toBe(true);
    expect(dialog).toHaveTextContent(`Page ${Math.ceil(text.length / kPageChars)} of ${Math.ceil(text.length / kPageChars)}`);
  }, 120_000);
});

describe("capTables", () => {
  it("draws a table past its caps to them, each cut marked", async () => {
    const table = `|${" h |".repeat(kMaxTableColumns + 30)}\n|${" - |".repeat(kMaxTableColumns + 30)}\n${`|${" v |".repeat(kMaxTableColumns + 30)}\n`.repeat(kMaxTableRows + 80)}\nafter`;
    const { container } = render(
      <I18nProvider>
        <MarkdownView text={table} />
      </I18nProvider>,
    );
    await waitFor(() => expect(container.querySelector('.md[data-md-state="drawn"] table')).not.toBeNull(), { timeout: 30_000 });
    const rows = container.querySelectorAll("tr");
    expect(rows).toHaveLength(kMaxTableRows + 2);
    expect(rows[1]?.querySelectorAll("td")).toHaveLength(kMaxTableColumns + 1);
    expect(rows[1]?.lastElementChild?.textContent).toBe(kCutMark);
    expect(rows[rows.length - 1]?.firstElementChild?.textContent).toBe(kCutMark);
    expect(container.querySelector(".md")?.textContent?.endsWith("after")).toBe(true);
  }, 60_000);
});

describe("text shown as it is, past the page's bounds", () => {
  const raw = `${"t".repeat(3_000_000)}\n${"thought\n".repeat(100_000)}${kEnd}`;
  it.each<[string, () => ReactElement, string]>([
    ["a model's raw thinking", () => <ThinkingBlock summary={null} raw={raw} complete={false} durationMs={null} />, ".thinking__raw"],
    ["a message of the user's", () => <UserMessage message={{ id: "m1", content: raw, created_at: 0 }} />, ".msg__bubble"],
  ])("%s shows its start and its end, with the note that it was cut", (_name, view, selector) => {
    const { container } = render(<I18nProvider>{view()}</I18nProvider>);
    const shown = container.querySelector(selector)?.textContent ?? "";
    expect(shown.endsWith(kEnd)).toBe(true);
    expect(shown.length).toBeLessThan(kMaxDrawnChars + kTailChars + 1000);
    expect(screen.getByRole("note")).toHaveTextContent(`Reply cut: it is ${raw.length.toLocaleString("en-US")} characters long`);
  });
});
