// The product's square mark and its word-mark, drawn here so no artwork is fetched.
const kBrandOrange = "#F84600";

export function BrandMark({ size = 22 }: { size?: number }) {
  return (
    <svg className="brand-mark" width={size} height={size} viewBox="0 0 100 100" aria-hidden="true" focusable="false">
      <defs>
        <linearGradient id="brand-facet-a" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#fff" stopOpacity="0.55" />
          <stop offset="1" stopColor="#fff" stopOpacity="0.1" />
        </linearGradient>
        <linearGradient id="brand-facet-b" x1="1" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#fff" stopOpacity="0.35" />
          <stop offset="1" stopColor="#fff" stopOpacity="0.05" />
        </linearGradient>
      </defs>
      <rect width="100" height="100" rx="10" fill={kBrandOrange} />
      <path d="M22 78 L50 22 L60 50 Z" fill="url(#brand-facet-a)" />
      <path d="M50 22 L78 78 L60 50 Z" fill="url(#brand-facet-b)" />
    </svg>
  );
}

export function WordMark({ height = 24 }: { height?: number }) {
  return (
    <span
      className="word-mark"
      role="img"
      aria-label="Kestrelon"
      style={{ height, fontSize: height * 0.8, lineHeight: `${height}px` }}
    >
      Kestrelon
    </span>
  );
}
