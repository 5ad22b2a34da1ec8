import { useRef } from "react";

import { QrCode } from "../ui/QrCode";
import { useDismiss } from "./useDismiss";

// A 192-pixel QR code of a deposit address (error correction M), in a popover that
// Escape or a click outside closes.
export function AddressQr({ address, onClose }: { address: string; onClose(): void }) {
  const box = useRef<HTMLDivElement | null>(null);
  useDismiss(box, true, onClose);
  return (
    <div ref={box} className="credit-qr" role="dialog" aria-label="Address QR code">
      <QrCode text={address} size={192} level="M" label={address} />
      <div className="credit-qr__address">{`${address.slice(0, 6)}…${address.slice(-4)}`}</div>
    </div>
  );
}
