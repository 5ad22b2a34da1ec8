import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { ToastView } from "./ToastView";
import { createToastQueue, kDefaultAutoCloseMs } from "./toast_queue";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("toasts", () => {
  it("numbers toasts per page and fills in info and the 3 s auto-close", () => {
    const queue = createToastQueue();
    expect(queue.getState().push({ title: "a" })).toBe("t1");
    expect(queue.getState().push({ title: "b", status: "error", autoClose: false })).toBe("t2");
    expect(queue.getState().toasts).toMatchObject([
      { id: "t1", status: "info", autoClose: kDefaultAutoCloseMs },
      { id: "t2", status: "error", autoClose: false },
    ]);
  });

  it("goes by itself after its auto-close time, but not when auto-close is false", () => {
    const queue = createToastQueue();
    render(<ToastView queue={queue} />);
    act(() => {
      queue.getState().push({ title: "Saved" });
      queue.getState().push({ title: "Stays", status: "error", autoClose: false });
    });
    expect(screen.getByRole("status")).toHaveTextContent("Saved");
    expect(screen.getByRole("alert")).toHaveTextContent("Stays");

    act(() => vi.advanceTimersByTime(kDefaultAutoCloseMs));
    expect(screen.queryByText("Saved")).not.toBeInTheDocument();
    act(() => vi.advanceTimersByTime(60_000));
    expect(screen.getByText("Stays")).toBeInTheDocument();
  });

  it("runs the action on a click and removes the toast; the close button never runs it", () => {
    const queue = createToastQueue();
    const action = vi.fn();
    render(<ToastView queue={queue} />);
    act(() => {
      queue.getState().push({ title: "Open it", onClick: action });
      queue.getState().push({ title: "Close me", onClick: action });
    });

    fireEvent.click(screen.getByText("Open it"));
    expect(action).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("Open it")).not.toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(action).toHaveBeenCalledTimes(1);
    expect(queue.getState().toasts).toEqual([]);
  });
});
