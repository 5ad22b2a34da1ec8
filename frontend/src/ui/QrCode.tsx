import qrcode from "qrcode-generator";
import { useMemo } from "react";

export type QrLevel = "L" | "M" | "Q" | "H";

// Quiet zone around the modules, in modules.
const kMargin = 2;

// The dark modules of `text`'s QR code as one SVG path, and the side in modules with
// the quiet zone. Drawn in the page: the text never leaves it.
function qrPath(text: string, level: QrLevel): { path: string; side: number } {
  const code = qrcode(0, level);
  code.addData(text, "Byte");
  code.make();
  const count = code.getModuleCount();
  let path = "";
  for (let row = 0; row < count; row += 1) {
    for (let col = 0; col < count; col += 1) {
      if (code.isDark(row, col)) path += `M${col + kMargin} ${row + kMargin}h1v1h-1z`;
    }
  }
  return { path, side: count + 2 * kMargin };
}

export function QrCode({ text, size, level, label }: { text: string; size: number; level: QrLevel; label: string }) {
  const { path, side } = useMemo(() => qrPath(text, level), [text, level]);
  return (
    <svg
      className="qr"
      role="img"
      aria-label={label}
      width={size}
      height={size}
      viewBox={`0 0 ${side} ${side}`}
      shapeRendering="crispEdges"
    >
      <rect width={side} height={side} fill="#ffffff" />
      <path d={path} fill="#0b0e11" />
    </svg>
  );
}
