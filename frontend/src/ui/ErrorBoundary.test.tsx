import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { BackendError } from "../backend/client";
import { reportAppError } from "../backend/events";
import { ErrorBoundary, stackLines } from "./ErrorBoundary";
import { createToastQueue } from "./toast_queue";
import { installUncaughtCapture } from "./uncaught";
import { useAppErrorToasts } from "./useAppErrorToasts";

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
  it("become error toasts and leave the page as it was", () => {
    const queue = createToastQueue();
    renderHook(() => useAppErrorToasts(queue));
    render(
      <ErrorBoundary>
        <p>still here</p>
      </ErrorBoundary>,
    );
    act(() => reportAppError(new BackendError("chat_threads_list", { kind: "server", status: 503, detail: "container not ready" })));
    expect(screen.getByText("still here")).toBeInTheDocument();
    expect(queue.getState().toasts).toMatchObject([{ status: "error", title: "container not ready" }]);
  });

  it.each<[string, unknown, string]>([
    ["a plain object", { kind: "parse" }, '{"kind":"parse"}'],
    ["a text", "floating_chat_open is not built yet", "floating_chat_open is not built yet"],
    ["an error object", new Error("boom"), "boom"],
  ])("an unhandled rejection of %s reaches the report as the value", (_, reason, title) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const queue = createToastQueue();
    const target = new EventTarget();
    renderHook(() => useAppErrorToasts(queue, target));
    const stop = installUncaughtCapture(window, (error) => reportAppError(error, target));
    const event = new Event("unhandledrejection") as PromiseRejectionEvent;
    Object.assign(event, { reason, promise: Promise.resolve() });
    window.dispatchEvent(event);
    stop();
    expect(queue.getState().toasts[0]?.title).toBe(title);
  });
});
