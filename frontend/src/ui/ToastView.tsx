import { useEffect } from "react";
import { useStore } from "zustand";

import { toastQueue as pageQueue, type Toast, type ToastQueue } from "./toast_queue";

const kGlyph: Record<Toast["status"], string> = { success: "✓", error: "!", info: "i" };

function ToastItem({ toast, queue }: { toast: Toast; queue: ToastQueue }) {
  const { id, autoClose, onClick } = toast;

  useEffect(() => {
    if (autoClose === false) return;
    const timer = setTimeout(() => queue.getState().dismiss(id), autoClose);
    return () => clearTimeout(timer);
  }, [id, autoClose, queue]);

  const activate = onClick
    ? () => {
        onClick();
        queue.getState().dismiss(id);
      }
    : undefined;

  return (
    <div
      className={`toast toast--${toast.status}${onClick ? " toast--action" : ""}`}
      role={toast.status === "error" ? "alert" : "status"}
      onClick={activate}
    >
      <span className="toast__glyph" aria-hidden="true">
        {kGlyph[toast.status]}
      </span>
      <div className="toast__text">
        <div className="toast__title">{toast.title}</div>
        {toast.description !== undefined && <div className="toast__description">{toast.description}</div>}
      </div>
      <button
        type="button"
        className="toast__close"
        aria-label="Dismiss"
        onClick={(event) => {
          event.stopPropagation();
          queue.getState().dismiss(id);
        }}
      >
        ✕
      </button>
    </div>
  );
}

export function ToastView({ queue = pageQueue }: { queue?: ToastQueue }) {
  const toasts = useStore(queue, (state) => state.toasts);
  if (toasts.length === 0) return null;
  return (
    <div className="toasts">
      {toasts.map((toast) => (
        <ToastItem key={toast.id} toast={toast} queue={queue} />
      ))}
    </div>
  );
}
