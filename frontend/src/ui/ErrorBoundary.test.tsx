import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { BackendError } from "../backend/client";
import { reportAppError } from "../backend/events";
import { ErrorBoundary, stackLines } from "./ErrorBoundary";
import { installUncaughtCapture } from "./uncaught";

function Broken(): never {
  throw new Error("bad render");
}

describe("error boundary", () => {
  it("replaces a failed render with the panel, which reloads the page", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const reload = vi.fn();
    render(
      <ErrorBoundary onReload={reload}>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("alert")).toHaveTextContent("Something went wrong");
    expect(screen.getByText("bad render")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /Reload/ }));
    expect(reload).toHaveBeenCalled();
  });

  it("shows at most six stack lines, only those of frames", () => {
    const error = new Error("x");
    error.stack = ["Error: x", ...Array.from({ length: 9 }, (_, i) => `    at frame${i} (app.js:${i})`), "not a frame"].join("\n");
    expect(stackLines(error)).toEqual(Array.from({ length: 6 }, (_, i) => `at frame${i} (app.js:${i})`));
  });
});

describe("uncaught errors", () => {
  it("a failed command no screen handled replaces the page with the panel, its text and Reload", () => {
    const reload = vi.fn();
    const target = new EventTarget();
    render(
      <ErrorBoundary onReload={reload} errorEvents={target}>
        <p>still here</p>
      </ErrorBoundary>,
    );
    act(() => reportAppError(new BackendError("chat_threads_list", "chat_threads_list is not built yet"), target));
    expect(screen.queryByText("still here")).toBeNull();
    expect(screen.getByRole("alert")).toHaveTextContent("Something went wrong");
    expect(screen.getByText("chat_threads_list is not built yet")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /Reload/ }));
    expect(reload).toHaveBeenCalled();
  });

  it.each<[string, unknown, string]>([
    ["a plain object", { kind: "parse" }, '{"kind":"parse"}'],
    ["a text", "floating_chat_open is not built yet", "floating_chat_open is not built yet"],
    ["an error object", new Error("boom"), "boom"],
    ["an empty error", new Error(""), "Unknown error"],
  ])("an unhandled rejection of %s shows the panel with its message", (_, reason, message) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const target = new EventTarget();
    render(
      <ErrorBoundary errorEvents={target}>
        <p>content</p>
      </ErrorBoundary>,
    );
    const stop = installUncaughtCapture(window, (error) => reportAppError(error, target));
    const event = new Event("unhandledrejection") as PromiseRejectionEvent;
    Object.assign(event, { reason, promise: Promise.resolve() });
    act(() => void window.dispatchEvent(event));
    stop();
    expect(document.querySelector(".error-panel__message")).toHaveTextContent(message);
  });
});
