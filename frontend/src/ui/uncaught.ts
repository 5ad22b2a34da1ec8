// Errors nothing else caught: a promise rejection no screen handled (usually a failed
// command) or an exception thrown outside rendering. Each is reported as "app:error",
// which the error boundary turns into its panel.

// The message the panel shows for a value that is not an Error.
export function describeUncaught(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (typeof value === "string") return value;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

// The reason with its own (also non-enumerable) properties, for the log.
function jsonForLog(reason: unknown): string {
  if (typeof reason !== "object" || reason === null) return String(reason);
  try {
    return JSON.stringify(reason, Object.getOwnPropertyNames(reason));
  } catch {
    return String(reason);
  }
}

export function installUncaughtCapture(target: Window, report: (error: unknown) => void): () => void {
  const onRejection = (event: PromiseRejectionEvent) => {
    console.error("unhandledrejection:", event.reason, jsonForLog(event.reason), event.promise);
    report(event.reason);
  };
  const onError = (event: ErrorEvent) => {
    const error: unknown = event.error ?? event.message;
    console.error("window.error:", error);
    report(error);
  };
  target.addEventListener("unhandledrejection", onRejection);
  target.addEventListener("error", onError);
  return () => {
    target.removeEventListener("unhandledrejection", onRejection);
    target.removeEventListener("error", onError);
  };
}
