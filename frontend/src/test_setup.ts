import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

// Files share one page: what a test drew outside React (a page of plain elements it
// wrote itself) goes too, or a later file would find it.
afterEach(() => {
  cleanup();
  document.body.replaceChildren();
  delete (window as { __kestrelon?: unknown }).__kestrelon;
});

// No test reaches the network: a page-side download (model prices) fails at once.
globalThis.fetch = () => Promise.reject(new Error("no network in tests"));

// The test page has no workers: its Markdown is drawn by the same code on the page,
// loaded on first use. Loaded here, that first use is no slower than any later one.
await import("./markdown/draw_service");
