import type { ReactNode } from "react";

// The top strip; the window is dragged by it. Actions sit on the right.
export function Header({ actions }: { actions?: ReactNode }) {
  return (
    <header className="app__header" data-drag-region="">
      {actions !== undefined && <div className="app__header-right">{actions}</div>}
    </header>
  );
}
