import { Component, type ErrorInfo, type ReactNode } from "react";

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
}

interface State {
  error: Error | null;
}

// Catches errors thrown while rendering. Failed commands and other uncaught errors are
// reported as toasts instead (see uncaught.ts): one transient backend error must not
// take the whole interface away.
export class ErrorBoundary extends Component<Props, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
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
