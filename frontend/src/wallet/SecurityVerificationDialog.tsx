import { useEffect, useRef, useState } from "react";

import { useI18n } from "../i18n";
import { Button } from "../ui/primitives";
import { CodeEntry } from "./CodeEntry";
import { readActionToken } from "./records";
import { TwoFactorSetupDialog } from "./TwoFactorSetupDialog";
import { liveWalletDeps, type WalletDeps } from "./wallet_deps";
import { WalletModal } from "./WalletModal";

export interface SecurityVerificationDialogProps {
  open: boolean;
  onClose: () => void;
  // Gets the short-lived action token; the dialog has closed by then.
  onVerified: (actionToken: string) => void;
  title?: string;
  description?: string | undefined;
  twoFactorEnabled?: boolean;
  deps?: WalletDeps;
}

// Asks for a current authenticator or backup code and trades it for an action token.
// The token goes to the caller only; a wrong code keeps the dialog open.
export function SecurityVerificationDialog({
  open,
  onClose,
  onVerified,
  title,
  description,
  twoFactorEnabled = true,
  deps = liveWalletDeps,
}: SecurityVerificationDialogProps) {
  const { t } = useI18n();
  const [setupOpen, setSetupOpen] = useState(false);
  // Each opening gets its own number; an answer for an earlier one is dropped.
  const opening = useRef(0);

  useEffect(() => {
    opening.current += 1;
    setSetupOpen(false);
  }, [open]);

  if (!open) return null;

  const verify = async (code: string) => {
    const id = opening.current;
    const token = readActionToken(await deps.verifyAction(code));
    if (opening.current !== id) return;
    if (!token) throw new Error("no action token in the reply");
    onClose();
    onVerified(token);
  };

  return (
    <>
      <WalletModal id="verify-title" title={title ?? t("wallet.securityVerification")} className="verify" onClose={onClose}>
        {twoFactorEnabled ? (
          <CodeEntry prompt={description ?? t("wallet.2faEnterCode")} submit={verify} />
        ) : (
          <div className="verify__not-enabled">
            <p>{t("wallet.2faNotEnabled")}</p>
            <Button variant="primary" onClick={() => setSetupOpen(true)}>
              {t("wallet.setup2fa")}
            </Button>
          </div>
        )}
      </WalletModal>
      <TwoFactorSetupDialog
        open={setupOpen}
        mode="setup"
        deps={deps}
        onClose={() => {
          setSetupOpen(false);
          onClose();
        }}
      />
    </>
  );
}
