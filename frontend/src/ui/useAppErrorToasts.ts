import { useEffect } from "react";

import { formatError } from "../backend/errors";
import { onAppError } from "../backend/events";
import { toastQueue, type ToastQueue } from "./toast_queue";

export const kErrorToastMs = 8000;

// Every error nothing else caught ("app:error": failed commands no screen handled,
// exceptions outside rendering) becomes an error toast; the page stays usable.
export function useAppErrorToasts(queue: ToastQueue = toastQueue, target: EventTarget = window): void {
  useEffect(
    () => onAppError((error) => queue.getState().push({ title: formatError(error), status: "error", autoClose: kErrorToastMs }), target),
    [queue, target],
  );
}
