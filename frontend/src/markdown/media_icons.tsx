import type { ReactNode } from "react";

import type { MediaKind } from "../links/media_path";

function Glyph({ children }: { children: ReactNode }) {
  return (
    <svg width={14} height={14} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
      {children}
    </svg>
  );
}

export const ChevronGlyph = () => (
  <Glyph>
    <path d="m6 9 6 6 6-6" />
  </Glyph>
);

export const ReloadGlyph = () => (
  <Glyph>
    <path d="M21 12a9 9 0 1 1-3-6.7L21 8" />
    <path d="M21 3v5h-5" />
  </Glyph>
);

export const BrokenImageGlyph = () => (
  <Glyph>
    <rect x="3" y="3" width="18" height="18" rx="2" />
    <path d="m3 16 5-5 4 4M14 13l2-2 5 5M4 4l16 16" />
  </Glyph>
);

export function KindGlyph({ kind }: { kind: MediaKind }) {
  if (kind === "video") {
    return (
      <Glyph>
        <rect x="2" y="6" width="14" height="12" rx="2" />
        <path d="m16 10 6-3v10l-6-3" />
      </Glyph>
    );
  }
  if (kind === "audio") {
    return (
      <Glyph>
        <path d="M9 18V5l12-2v13" />
        <circle cx="6" cy="18" r="3" />
        <circle cx="18" cy="16" r="3" />
      </Glyph>
    );
  }
  return (
    <Glyph>
      <rect x="3" y="3" width="18" height="18" rx="2" />
      <circle cx="9" cy="9" r="2" />
      <path d="m21 15-5-5L5 21" />
    </Glyph>
  );
}
