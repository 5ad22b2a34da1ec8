import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

afterEach(() => {
  cleanup();
  delete (window as { __kestrelon?: unknown }).__kestrelon;
});

// No test reaches the network: a page-side download (model prices) fails at once.
globalThis.fetch = () => Promise.reject(new Error("no network in tests"));
