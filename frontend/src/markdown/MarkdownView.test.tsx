import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import Markdown from "react-markdown";

import { I18nProvider } from "../i18n";
import { DrawClient, defaultBudgetMs, type WorkerLike } from "./draw_client";
import { kComponents } from "./markdown_components";
import { kParsePlugins } from "./markdown_parse";
import { inPageWorker, kMarkdownWorkers } from "./markdown_workers";
import { MediaCache } from "./media_cache";
import { MarkdownServicesContext, type MarkdownServices } from "./media_services";
import { remarkReplyPasses } from "./media_tree";
import { MarkdownView } from "./MarkdownView";
import { kMaxNesting } from "./nesting_cap";
import { filterUrl } from "./url_filter";
import { DrawClientContext } from "./useDrawnText";

function services(extra: Partial<MarkdownServices> = {}): MarkdownServices {
  return {
    dataUrl: vi.fn((path: string) => Promise.resolve(`data:image/png;base64,${btoa(path)}`)),
    download: vi.fn(() => Promise.resolve("/cache/x")),
    openLocalFile: vi.fn(() => Promise.resolve(null)),
    cache: new MediaCache(1 << 20),
    ...extra,
  };
}

// Until the workers have drawn every view on the page.
// The effects of what was drawn have run once it returns.
async function drawn(): Promise<void> {
  await waitFor(() => expect(document.querySelector('.md[data-md-state="drawing"]')).toBeNull(), { timeout: 20_000 });
  await act(async () => {});
}

async function show(text: string, svc: MarkdownServices = services()) {
  const view = render(
    <I18nProvider>
      <MarkdownServicesContext value={svc}>
        <MarkdownView text={text} />
      </MarkdownServicesContext>
    </I18nProvider>,
  );
  await drawn();
  return { ...view, svc };
}

// Texts whose blocks reach across blank lines, or across the chunks they arrive in.
const kTricky: [string, string][] = [
  ["fences opened and closed across chunks", "Intro\n\n```ts\nlet a = 1;\n\n  let b = 2;\n\tc\n```\n\nAfter `the` code.\n"],
  ["a fence that interrupts a paragraph", "Some text\n```sh\nls\n\n\npwd\n```\nright after\n"],
  ["a longer fence holding a shorter one", "````md\n```\n\ninner\n```\n````\n\n~~~\n```\n\n~~~\nend\n"],
  ["a fence in a list item, then one at the top", "- a\n  ```\n  x\n\nfoo\n```\ncode\n\nmore\n```\n"],
  ["an indented fence and one left open", "  ```js\n    one\n  two\n\n   ```\n\n```py\nprint(1)\n\nprint(2)"],
  ["loose and ordered lists", "- one\n- two\n\n- three\n\n1. first\n\n2. second\n\n3) third\n\n* star\n+ plus\n"],
  ["a list going on after an indented line", "- a\n\n  more of a\n- b\n\n  ```\n  code\n\n  more\n  ```\n\nnext"],
  ["tables", "| a | b |\n| :- | -: |\n| 1 | 2 |\n| 3 | 4 |\n\n| c |\n| - |\n\nafter | x"],
  ["raw HTML that blank lines do not end", "<!--\n\nhidden\n\n-->\n\n<pre>\n\nkept\n</pre>\n\n<div>\nx\n\ntext"],
  ["blockquotes and lazy lines", "> a\n\n> b\n> c\nlazy\n\nout"],
  ["headings, rules and setext underlines", "# Title\npara\n***\nSetext\n---\n\n===\n"],
  ["link and footnote definitions after their use", "See [the docs] and a note[^1].\n\n[the docs]: https://example.com\n\n[^1]: The note.\n\nmore"],
  ["media shown once across blocks", "![chart](./out/a.png)\n\ntext\n\nsee `/out/a.png` and [it](out/a.png)\n\n`out/b.mp4` [x](sandbox:/tmp/r.txt)"],
  ["line endings of every kind and blank-looking lines", "a\r\n\r\nb\rc\r\r\n```\r\nx\r\n\r\ny\r\n```\r\n \t\nd\n\u00a0\ne\n\f\nf"],
  ["byte order marks", "\uFEFFa\n\n\uFEFFb\n\n```\n\n```\n\n\uFEFFc"],
];

describe("MarkdownView safety", () => {
  it.each([
    ["a script tag", "<script>alert(1)</script>", "<script>alert(1)</script>"],
    ["an inline element with a handler", 'hi <img src=x onerror="alert(1)">', '<img src=x onerror="alert(1)">'],
    ["an iframe block", "<iframe src='https://x'></iframe>", "<iframe src='https://x'></iframe>"],
  ])("shows %s as text", async (_name, text, literal) => {
    const { container } = await show(text);
    expect(container.querySelector("script, iframe, img")).toBeNull();
    expect(container.textContent).toContain(literal);
  });

  it.each([
    ["javascript:alert(1)", ""],
    ["JaVaScRiPt:alert(1)", ""],
    ["data:text/html,<b>x</b>", ""],
    ["vbscript:msgbox", ""],
    ["file:///etc/passwd", ""],
    ["https://example.com/a", "https://example.com/a"],
    ["mailto:a@b.c", "mailto:a@b.c"],
    ["docs/readme.md", "docs/readme.md"],
    ["/preview/abc/index.html", "/preview/abc/index.html"],
  ])("link target %s becomes %j", async (url, expected) => {
    const { container } = await show(`[go](${url})`);
    expect(container.querySelector("a")?.getAttribute("href") ?? "").toBe(expected);
  });
});

describe("MarkdownView rendering", () => {
  it("draws the GitHub extensions", async () => {
    const { container } = await show("| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n- [ ] todo\n\n~~gone~~ see https://example.com and more[^n]\n\n[^n]: a note");
    expect(container.querySelector(".md-table > table td")?.textContent).toBe("1");
    const boxes = container.querySelectorAll<HTMLInputElement>("input[type=checkbox]");
    expect([...boxes].map((b) => [b.checked, b.disabled])).toEqual([
      [true, true],
      [false, true],
    ]);
    expect(container.querySelector("del")?.textContent).toBe("gone");
    expect(container.querySelector("a")?.getAttribute("href")).toBe("https://example.com");
    expect(container.querySelector("a[data-footnote-ref]")?.getAttribute("href")).toBe("#user-content-fn-n");
    expect(container.querySelector("[data-footnotes]")?.textContent).toContain("a note");
  });

  it("shows one media block for the same file named three ways, and drops the repeats", async () => {
    const { container, svc } = await show("![chart](./out/a.png)\n\nsee `/out/a.png` and [it](out/a.png) and `out/b.mp4`");
    await act(async () => {});
    const blocks = container.querySelectorAll(".md-media");
    expect([...blocks].map((b) => b.getAttribute("data-kind"))).toEqual(["image", "video"]);
    expect(svc.dataUrl).toHaveBeenCalledWith("out/a.png", false);
    expect(container.querySelector("p .md-media")).toBeNull(); // a block is never inside a paragraph
    expect(screen.getByAltText("chart")).toHaveAttribute("src", `data:image/png;base64,${btoa("out/a.png")}`);
  });

  it("leaves web images and non-media code alone", async () => {
    const { container } = await show("![x](https://example.com/a.png) `npm test` `https://x/a.png`");
    expect(container.querySelector(".md-media")).toBeNull();
    expect(container.querySelectorAll("code")).toHaveLength(2);
  });

  // Every place a reply can put a picture: none reaches an outside host before a click.
  it.each([
    ["inline", "![chart](https://any.host/x.png?q=secret)"],
    ["by reference", "![chart][r]\n\n[r]: https://any.host/x.png?q=secret"],
    ["inside a link", "[![chart](https://any.host/x.png?q=secret)](https://example.com)"],
    ["in a table cell", "| a |\n|---|\n| ![chart](https://any.host/x.png?q=secret) |"],
    ["in a footnote", "see[^n]\n\n[^n]: ![chart](https://any.host/x.png?q=secret)"],
    ["over plain http", "![chart](http://any.host/x.png?q=secret)"],
    ["protocol-relative", "![chart](//any.host/x.png?q=secret)"],
  ])("draws an outside picture %s as a placeholder naming its host", async (_name, text) => {
    const { container } = await show(text);
    expect(container.querySelector("img")).toBeNull();
    const placeholder = container.querySelector(".md-image-placeholder");
    expect(placeholder?.textContent).toContain("Image from any.host");
    expect(placeholder?.textContent).toContain("chart");
    expect(placeholder?.getAttribute("href")).toMatch(/^https?:\/\/any\.host\/x\.png\?q=secret$/);
  });

  it("loads pictures of the service's own hosts, and names a look-alike host in its punycode form", async () => {
    const { container } = await show("![a](https://preview.kestrelonhub.com/f/a.png) ![b](https://ai.kestrelonhub.com/avatar/b.png) ![c](https://preview.kestrelonhub.com.evil.example/c.png) ![d](https://kestrelonhüb.com/d.png)");
    expect([...container.querySelectorAll("img")].map((img) => img.getAttribute("src"))).toEqual([
      "https://preview.kestrelonhub.com/f/a.png",
      "https://ai.kestrelonhub.com/avatar/b.png",
    ]);
    expect([...container.querySelectorAll(".md-image-placeholder")].map((p) => p.getAttribute("data-image-host"))).toEqual([
      "preview.kestrelonhub.com.evil.example",
      "xn--kestrelonhb-2hb.com",
    ]);
  });

  it("draws 1 500 outside pictures of one reply without loading one", async () => {
    const { container } = await show(Array.from({ length: 1500 }, (_, n) => `![p${n}](https://any.host/${n}.png)`).join(" "));
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelectorAll(".md-image-placeholder")).toHaveLength(1500);
  });

  it("opens a sandbox link as a local file through the backend", async () => {
    const { svc } = await show("[report](sandbox:/tmp/report.txt)");
    const link = screen.getByRole("link", { name: "report" });
    expect(link).toHaveAttribute("href", "#");
    fireEvent.click(link);
    expect(svc.openLocalFile).toHaveBeenCalledWith("/tmp/report.txt");
  });

  it("draws a fenced block with its language, numbered lines and a wrap toggle", async () => {
    const { container } = await show("```sh\necho 1\necho 2\n```");
    expect(container.querySelector(".md-code__lang")?.textContent).toBe("sh");
    expect([...container.querySelectorAll(".md-code__number")].map((n) => n.textContent)).toEqual(["1", "2"]);
    const code = container.querySelector(".md-code")!;
    expect(code).toHaveAttribute("data-wrap");
    fireEvent.click(screen.getByRole("button", { name: "Unwrap lines" }));
    expect(code).not.toHaveAttribute("data-wrap");
    expect(screen.getByRole("button", { name: "Wrap lines" })).toBeInTheDocument();
  });
});

describe("workspace media block", () => {
  it("shows the cached copy without asking, and reload asks again with cache busting", async () => {
    const svc = services();
    svc.cache.set("out/a.png", "data:image/png;base64,AAAA");
    await show("![a](out/a.png)", svc);
    expect(screen.getByAltText("a")).toHaveAttribute("src", "data:image/png;base64,AAAA");
    expect(svc.dataUrl).not.toHaveBeenCalled();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Reload" })));
    expect(svc.dataUrl).toHaveBeenCalledWith("out/a.png", true);
    expect(svc.cache.get("out/a.png")).toBe(`data:image/png;base64,${btoa("out/a.png")}`);
  });

  it.each([
    ["a failed load", () => Promise.reject(new Error("download failed: 404"))],
    ["an answer that is not inline data", () => Promise.resolve("https://elsewhere/a.png")],
  ])("shows the broken glyph and the name after %s", async (_name, dataUrl) => {
    const svc = services({ dataUrl: vi.fn(dataUrl) });
    const { container } = await show("![a](out/a.png)", svc);
    await act(async () => {});
    expect(container.querySelector(".md-media__status--failed")?.textContent).toContain("a.png");
    expect(container.querySelector(".md-media img")).toBeNull();
    expect(svc.cache.get("out/a.png")).toBeUndefined();
  });

  it("shows only the newest of two overlapping loads", async () => {
    const answers: ((url: string) => void)[] = [];
    const svc = services({ dataUrl: vi.fn(() => new Promise<string>((resolve) => answers.push(resolve))) });
    await show("![a](out/a.png)", svc);
    // Collapsing and expanding while the first load runs starts a second one.
    fireEvent.click(screen.getByRole("button", { name: "a.png" }));
    fireEvent.click(screen.getByRole("button", { name: "a.png" }));
    expect(answers).toHaveLength(2);
    await act(async () => {
      answers[1]?.("data:image/png;base64,NEW");
      answers[0]?.("data:image/png;base64,OLD");
    });
    expect(screen.getByAltText("a")).toHaveAttribute("src", "data:image/png;base64,NEW");
  });
});

describe("MarkdownView while streaming", () => {
  // Media stay loading, so that a block drawn earlier is in the state of one drawn now.
  const loading = services({ dataUrl: () => new Promise<string>(() => {}) });
  // Every growth is drawn and compared: the page's wait between a stream's texts would
  // only make the hundreds of growths slow.
  const eachGrowth = new DrawClient({ create: inPageWorker, fallback: inPageWorker, workers: kMarkdownWorkers, budgetMs: defaultBudgetMs, streamingGapMs: 0 });
  const view = (text: string, streaming: boolean) => (
    <I18nProvider>
      <MarkdownServicesContext value={loading}>
        <DrawClientContext value={eachGrowth}>
          <MarkdownView text={text} streaming={streaming} />
        </DrawClientContext>
      </MarkdownServicesContext>
    </I18nProvider>
  );
  const drawnExactly = async (text: string) => {
    const { container, unmount } = render(view(text, false));
    await drawn();
    const html = container.innerHTML;
    unmount();
    return html;
  };
  const drawnAs = async (text: string, streaming: boolean) => {
    const { container, unmount } = render(view(text, streaming));
    await drawn();
    const html = container.innerHTML.replace(/>\s+</g, "><");
    unmount();
    return html;
  };

  it("draws block by block what the whole text draws", async () => {
    const text = "## Step\n\nSome **bold** and [a link](https://example.com).\n\n```ts\nlet a = 1;\n\nlet b = 2;\n```\n\n- one\n- two\n\n| a | b |\n| - | - |\n| 1 | 2 |\n";
    expect(await drawnAs(text, true)).toBe(await drawnAs(text, false));
  });

  // Each growth is drawn by the workers before it is compared: many turns of the page's
  // loop, so these take their time on a busy machine.
  it.each(kTricky)("draws %s chunk by chunk as the whole text at once", async (_name, text) => {
    const stream = render(view("", true));
    const whole = new Map<string, string>();
    for (const size of [1, 5]) {
      for (let end = 0; end <= text.length; end = end === text.length ? end + 1 : Math.min(text.length, end + size)) {
        const prefix = text.slice(0, end);
        stream.rerender(view(prefix, true));
        await drawn();
        const drawnNow = stream.container.innerHTML;
        if (!whole.has(prefix)) whole.set(prefix, await drawnExactly(prefix));
        expect(drawnNow, `${size}-character chunks, ${JSON.stringify(prefix)}`).toBe(whole.get(prefix));
      }
    }
    stream.unmount();
  }, 120_000);
});

describe("MarkdownView drawn by the workers", () => {
  const loading = services({ dataUrl: () => new Promise<string>(() => {}) });
  const inside = (node: ReactNode, client?: DrawClient) => (
    <I18nProvider>
      <MarkdownServicesContext value={loading}>
        {client ? <DrawClientContext value={client}>{node}</DrawClientContext> : node}
      </MarkdownServicesContext>
    </I18nProvider>
  );

  // What the view drew before its text left the page: the Markdown component's elements.
  it.each(kTricky)("draws %s as the Markdown component on the page does", async (_name, text) => {
    const before = render(inside(<Markdown remarkPlugins={[...kParsePlugins, remarkReplyPasses]} urlTransform={filterUrl} components={kComponents}>{text}</Markdown>));
    await act(async () => {});
    const expected = before.container.innerHTML;
    before.unmount();
    const now = render(inside(<MarkdownView text={text} />));
    await drawn();
    expect(now.container.querySelector(".md")?.innerHTML).toBe(expected);
  });

  it("shows a stored reply at once as its stream drew it", async () => {
    const text = "Done: **all** of it.\n\n- one\n- two\n";
    const stream = render(inside(<MarkdownView text={text} streaming />));
    await drawn();
    const streamed = stream.container.innerHTML;
    stream.unmount();
    const stored = render(inside(<MarkdownView text={text} />));
    expect(stored.container.innerHTML).toBe(streamed);
  });

  it("shows a stored reply whose stream's last growth was not drawn yet as the stream drew it, until it is drawn", async () => {
    const streamedText = "Nearly: **most** of it.\n\n- one\n";
    const stream = render(inside(<MarkdownView text={streamedText} streaming />));
    await drawn();
    const streamed = stream.container.innerHTML;
    stream.unmount();
    const stored = render(inside(<MarkdownView text={`${streamedText}- two\n`} />));
    expect(stored.container.querySelector(".md")?.getAttribute("data-md-state")).toBe("drawing");
    expect(stored.container.innerHTML.replace(' data-md-state="drawing"', ' data-md-state="drawn"')).toBe(streamed);
    await drawn();
    expect([...stored.container.querySelectorAll("li")].map((item) => item.textContent)).toEqual(["one", "two"]);
  });

  // A worker that never answers a text holding `marker`, as one stuck in its parse.
  const stuckOn = (marker: string): WorkerLike => {
    const worker = inPageWorker();
    const post = worker.postMessage.bind(worker);
    worker.postMessage = (request) => {
      if (request.kind !== "draw" || !request.text.includes(marker)) post(request);
    };
    return worker;
  };

  it("shows a reply it cannot draw in time as plain text with a note, and draws the next reply", async () => {
    const client = new DrawClient({ create: () => stuckOn("[[["), fallback: inPageWorker, workers: 1, budgetMs: () => 100, streamingGapMs: 0 });
    const stuck = "[[[ **stuck**\n\nkept, every line";
    render(
      inside(
        <>
          <MarkdownView text={stuck} />
          <MarkdownView text="the **next** one" />
        </>,
        client,
      ),
    );
    await waitFor(() => expect(screen.getByRole("note")).toHaveTextContent("This reply is shown as plain text"), { timeout: 20_000 });
    expect(document.querySelector(".md-plain__text")?.textContent).toBe(stuck);
    expect(await screen.findByText("next", { selector: "strong" }, { timeout: 20_000 })).toBeInTheDocument();
  });

  it("shows a reply nested too deeply to draw as plain text with a note", async () => {
    const text = `${"*".repeat(700)}x${"*".repeat(700)}`;
    render(inside(<MarkdownView text={text} />));
    await drawn();
    expect(screen.getByRole("note")).toHaveTextContent("This reply is shown as plain text");
    expect(document.querySelector(".md-plain__text")?.textContent).toBe(text);
  });

  // The replies that froze the page: nesting past the limit drawn as text, the same
  // whether the reply streams in or is drawn whole.
  it.each([
    ["block quotes", `${">".repeat(3000)} x`, "blockquote"],
    ["a quote and an item", "> - ".repeat(400), "blockquote, ul"],
  ])("draws %s nested thousands deep to the limit and the rest as text", async (_name, text, containers) => {
    const whole = render(inside(<MarkdownView text={text} />));
    await drawn();
    const md = whole.container.querySelector(".md");
    let depth = 0;
    for (let at = md?.querySelector(containers) ?? null; at !== null; at = at.querySelector(containers)) depth += 1;
    expect(depth).toBeGreaterThan(kMaxNesting / 2);
    expect(depth).toBeLessThanOrEqual(kMaxNesting);
    const html = whole.container.innerHTML;
    whole.unmount();
    const streamed = render(inside(<MarkdownView text={text} streaming />));
    await drawn();
    expect(streamed.container.innerHTML).toBe(html);
  });
});
