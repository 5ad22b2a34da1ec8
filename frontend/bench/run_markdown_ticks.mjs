// Runs the Markdown tick bench (markdown_ticks.tsx, built for node by the bench
// script) in a jsdom page and prints its figure: the time of the last tenth of the
// reveal ticks over that of the first tenth, beside the aim of 1.5.
// Usage: node --expose-gc run_markdown_ticks.mjs BUNDLE [CHARS]
import { JSDOM } from "jsdom";
import { pathToFileURL } from "node:url";

const [bundle, chars = "200000"] = process.argv.slice(2);
if (!bundle) {
  console.error("usage: node run_markdown_ticks.mjs BUNDLE [CHARS]");
  process.exit(2);
}
const page = new JSDOM("<!doctype html><html><body></body></html>", { pretendToBeVisual: true });
// What React and the view read of the page, set before they load.
for (const name of ["window", "document", "navigator", "Node", "Element", "HTMLElement", "MutationObserver", "getComputedStyle", "requestAnimationFrame", "cancelAnimationFrame"]) {
  Object.defineProperty(globalThis, name, { value: page.window[name], configurable: true, writable: true });
}

const { run } = await import(pathToFileURL(bundle).href);
const r = run(Number(chars), globalThis.gc ?? (() => {}));
const tenth = (t) => `${t.total.toFixed(1)} ms (median tick ${t.median.toFixed(2)} ms)`;
console.log(
  `markdown per reveal tick, one ${r.chars}-character code block: ${r.ticks} ticks | first tenth ${tenth(r.first)}, last tenth ${tenth(r.last)} | last over first ${r.ratio.toFixed(2)} (aim 1.5x) ${r.ratio <= 1.5 ? "met" : "missed"}`,
);
