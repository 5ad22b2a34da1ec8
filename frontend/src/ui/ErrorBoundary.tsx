import { Component, type ErrorInfo, type ReactNode } from "react";

import { onAppError } from "../backend/events";
import { describeUncaught } from "./uncaught";

// The panel sits outside the text tables' provider (it must survive a broken one), so
// its few words are fixed English.
const kMaxStackLines = 6;

export function stackLines(error: Error): string[] {
  return (error.stack ?? "")
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line.startsWith("at "))
    .slice(0, kMaxStackLines);
}

export function ErrorPanel({ error, onReload }: { error: Error; onReload: () => void }) {
  const lines = stackLines(error);
  return (
    <div className="error-panel" role="alert">
      <div className="error-panel__glyph" aria-hidden="true">
        ⚠
      </div>
      <h1 className="error-panel__title">Something went wrong</h1>
      <p className="error-panel__message">{error.message || "Unknown error"}</p>
      {lines.length > 0 && <pre className="error-panel__stack">{lines.join("\n")}</pre>}
      <button type="button" className="btn btn--primary btn--default" onClick={onReload}>
        <span aria-hidden="true">⟳</span> Reload
      </button>
    </div>
  );
}

interface Props {
  children: ReactNode;
  onReload?: () => void;
  // Where "app:error" is raised; the page's window unless a test says otherwise.
  errorEvents?: EventTarget;
}

interface State {
  error: Error | null;
}

function asError(value: unknown): Error {
  return value instanceof Error ? value : new Error(describeUncaught(value));
}

// Catches errors thrown while rendering and every error nothing else caught ("app:error":
// a failed command no screen handled, an exception outside rendering), and shows the
// panel in place of its content until the page reloads.
export class ErrorBoundary extends Component<Props, State> {
  override state: State = { error: null };
  private stopListening: (() => void) | null = null;

  static getDerivedStateFromError(error: unknown): State {
    return { error: asError(error) };
  }

  override componentDidMount(): void {
    this.stopListening = onAppError((error) => this.setState({ error: asError(error) }), this.props.errorEvents);
  }

  override componentWillUnmount(): void {
    this.stopListening?.();
    this.stopListening = null;
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[ErrorBoundary] render error:", error, info.componentStack);
  }

  override render(): ReactNode {
    if (this.state.error === null) return this.props.children;
    const reload = this.props.onReload ?? (() => window.location.reload());
    return <ErrorPanel error={this.state.error} onReload={reload} />;
  }
}
