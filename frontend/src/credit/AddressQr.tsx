import qrcode from "qrcode-generator";
import { useMemo, useRef } from "react";

import { useDismiss } from "./useDismiss";

// A 192-pixel QR code of a deposit address (error correction M), in a popover that
// Escape or a click outside closes.
export function AddressQr({ address, onClose }: { address: string; onClose(): void }) {
  const box = useRef<HTMLDivElement | null>(null);
  const cells = useMemo(() => {
    const code = qrcode(0, "M");
    code.addData(address);
    code.make();
    const count = code.getModuleCount();
    const rects: string[] = [];
    for (let row = 0; row < count; row += 1) {
      for (let col = 0; col < count; col += 1) if (code.isDark(row, col)) rects.push(`M${col} ${row}h1v1h-1z`);
    }
    return { count, path: rects.join("") };
  }, [address]);

  useDismiss(box, true, onClose);

  return (
    <div ref={box} className="credit-qr" role="dialog" aria-label="Address QR code">
      <svg width={192} height={192} viewBox={`0 0 ${cells.count} ${cells.count}`} shapeRendering="crispEdges">
        <rect width={cells.count} height={cells.count} fill="#ffffff" />
        <path d={cells.path} fill="#0b0e11" />
      </svg>
      <div className="credit-qr__address">{`${address.slice(0, 6)}…${address.slice(-4)}`}</div>
    </div>
  );
}
