import { useEffect, useRef, useState } from "react";

import { useI18n } from "../i18n";
import type { ClipboardService } from "../ui/clipboard";
import { Badge, Button } from "../ui/primitives";
import { QrCode } from "../ui/QrCode";
import { WalletModal } from "./WalletModal";

export const kAddressCopiedForMs = 1500;

export interface AddressQrDialogProps {
  open: boolean;
  onClose: () => void;
  address: string;
  evm: boolean;
  clipboard: ClipboardService;
}

// The receiving address as a QR code to scan from another wallet.
export function AddressQrDialog({ open, onClose, address, evm, clipboard }: AddressQrDialogProps) {
  const { t } = useI18n();
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  if (!open) return null;

  const copy = async () => {
    const result = await clipboard.writeText(address);
    setCopied(result.ok);
    clearTimeout(timer.current);
    if (result.ok) timer.current = setTimeout(() => setCopied(false), kAddressCopiedForMs);
  };

  return (
    <WalletModal id="address-qr-title" title={t("wallet.scanToTransfer")} className="address-qr" onClose={onClose}>
      <Badge>{evm ? "EVM" : "Solana (SVM)"}</Badge>
      <div className="address-qr__code">
        <QrCode text={address} size={220} level="H" label={t("wallet.scanToTransfer")} />
      </div>
      <code className="address-qr__address">{address}</code>
      <Button variant="primary" onClick={() => void copy()}>
        {copied ? t("ctxMenu.copied") : t("wallet.copyAddress")}
      </Button>
    </WalletModal>
  );
}
