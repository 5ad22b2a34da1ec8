import { createStore, type StoreApi } from "zustand/vanilla";

export type ToastStatus = "success" | "error" | "info";

export interface Toast {
  id: string;
  title: string;
  status: ToastStatus;
  // Milliseconds until the toast goes by itself; false keeps it until dismissed.
  autoClose: number | false;
  description?: string;
  onClick?: () => void;
}

export type ToastRequest = Omit<Toast, "id" | "status" | "autoClose"> & {
  status?: ToastStatus;
  autoClose?: number | false;
};

export const kDefaultAutoCloseMs = 3000;

export interface ToastQueueState {
  toasts: Toast[];
  push(request: ToastRequest): string;
  dismiss(id: string): void;
  clear(): void;
}

export type ToastQueue = StoreApi<ToastQueueState>;

// The queue only holds records; the view owns the auto-close timers, so a toast that
// goes early never leaves a timer behind.
export function createToastQueue(): ToastQueue {
  let counter = 0;
  return createStore<ToastQueueState>()((set) => ({
    toasts: [],
    push(request) {
      counter += 1;
      const toast: Toast = {
        ...request,
        id: `t${counter}`,
        status: request.status ?? "info",
        autoClose: request.autoClose ?? kDefaultAutoCloseMs,
      };
      set((state) => ({ toasts: [...state.toasts, toast] }));
      return toast.id;
    },
    dismiss(id) {
      set((state) => ({ toasts: state.toasts.filter((toast) => toast.id !== id) }));
    },
    clear() {
      set({ toasts: [] });
    },
  }));
}

// One queue per page.
export const toastQueue = createToastQueue();
