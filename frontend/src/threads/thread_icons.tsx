import type { ReactNode } from "react";

import type { ThreadKind } from "./thread_kind";

function Glyph({ children, size = 14 }: { children: ReactNode; size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
      {children}
    </svg>
  );
}

export const MoreGlyph = () => (
  <Glyph>
    <circle cx="5" cy="12" r="1" />
    <circle cx="12" cy="12" r="1" />
    <circle cx="19" cy="12" r="1" />
  </Glyph>
);

export const PinGlyph = () => (
  <Glyph size={12}>
    <path d="M12 17v5M9 3h6l-1 7 4 4H6l4-4z" />
  </Glyph>
);

export const SearchGlyph = () => (
  <Glyph>
    <circle cx="11" cy="11" r="7" />
    <path d="m21 21-4.3-4.3" />
  </Glyph>
);

export const ChatGlyph = () => (
  <Glyph>
    <path d="M21 15a2 2 0 0 1-2 2H7l-4 4V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2z" />
  </Glyph>
);

export const PanelGlyph = () => (
  <Glyph size={16}>
    <rect x="3" y="3" width="18" height="18" rx="2" />
    <path d="M9 3v18" />
  </Glyph>
);

const kKindPaths: Record<Exclude<ThreadKind, null>, ReactNode> = {
  telegram: <path d="m22 3-20 8 7 3 3 7 3-5 5 4z" />,
  telegramGroup: <path d="m22 3-20 8 7 3 3 7 3-5 5 4z" />,
  wechat: <path d="M8 4a6 5 0 0 0-3 9l-1 3 3-1.5A6 5 0 1 0 8 4z" />,
  cli: <path d="m4 17 6-5-6-5M12 19h8" />,
  workroom: <path d="M3 21V8l9-5 9 5v13M9 21v-6h6v6" />,
  feishu: <path d="M4 12c4-6 12-8 16-6-3 1-5 4-6 8-2 5-7 6-10 4" />,
};

export function KindIcon({ kind }: { kind: ThreadKind }) {
  if (kind === null) return null;
  return (
    <span className="thread-row__kind" data-kind={kind}>
      <Glyph>{kKindPaths[kind]}</Glyph>
    </span>
  );
}
