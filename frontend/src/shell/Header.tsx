import type { ReactNode } from "react";

// The top strip; the window is dragged by it. Actions sit on the right, and `trailing`
// (the floating-chat button) after them in the same row, so that nothing is drawn over
// the actions whatever their width.
export function Header({ actions, trailing }: { actions?: ReactNode; trailing?: ReactNode }) {
  return (
    <header className="app__header" data-drag-region="">
      {actions !== undefined && <div className="app__header-right">{actions}</div>}
      {trailing}
    </header>
  );
}
