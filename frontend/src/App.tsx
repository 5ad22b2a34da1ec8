import { useEffect, useState } from "react";

import { backend, type BackendClient, type Unlisten } from "./backend/client";

type Status =
  | { state: "pending" }
  | { state: "answered"; value: unknown }
  | { state: "failed"; message: string };

interface Arrival {
  at: Date;
  payload: unknown;
}

export interface AppProps {
  client?: BackendClient;
  now?: () => Date;
}

// Module-level, so the default is the same function on every render and the listening
// effect does not re-run.
const systemNow = () => new Date();

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

function show(value: unknown): string {
  return typeof value === "string" ? value : (JSON.stringify(value, null, 2) ?? String(value));
}

export function App({ client = backend, now = systemNow }: AppProps) {
  const [status, setStatus] = useState<Status>({ state: "pending" });
  const [focus, setFocus] = useState<Arrival | null>(null);
  const [listenError, setListenError] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    client.invoke("platform_status", {}).then(
      (value) => current && setStatus({ state: "answered", value }),
      (error: unknown) => current && setStatus({ state: "failed", message: message(error) }),
    );
    return () => {
      current = false;
    };
  }, [client]);

  useEffect(() => {
    let active = true;
    let unlisten: Unlisten | undefined;
    client
      .listen("window:focused", (payload) => setFocus({ at: now(), payload }))
      .then(
        (stop) => {
          // The effect may have been cleaned up while the bridge was still registering.
          if (active) unlisten = stop;
          else stop();
        },
        (error: unknown) => active && setListenError(message(error)),
      );
    return () => {
      active = false;
      unlisten?.();
    };
  }, [client, now]);

  return (
    <main className="shell">
      <h1>Kestrelon</h1>
      <section aria-labelledby="status-heading">
        <h2 id="status-heading">Platform status</h2>
        {status.state === "pending" && <p>Asking the backend…</p>}
        {status.state === "answered" && <pre data-testid="status">{show(status.value)}</pre>}
        {status.state === "failed" && (
          <p role="alert" data-testid="status-error">
            {status.message}
          </p>
        )}
      </section>
      <section aria-labelledby="focus-heading">
        <h2 id="focus-heading">Window focus</h2>
        {listenError !== null ? (
          <p role="alert">{listenError}</p>
        ) : focus === null ? (
          <p>No focus event yet.</p>
        ) : (
          <p data-testid="focus">
            Focus event at <time dateTime={focus.at.toISOString()}>{focus.at.toLocaleTimeString()}</time>:{" "}
            <code>{show(focus.payload)}</code>
          </p>
        )}
      </section>
    </main>
  );
}
