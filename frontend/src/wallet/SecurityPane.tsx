import { useCallback, useEffect, useRef, useState } from "react";

import { useI18n } from "../i18n";
import { Button, Spinner } from "../ui/primitives";
import { readEnabled } from "./records";
import { TwoFactorSetupDialog, type TwoFactorMode } from "./TwoFactorSetupDialog";
import { liveWalletDeps, type WalletDeps } from "./wallet_deps";
import "./wallet.css";

type Status = "unknown" | "enabled" | "disabled";

export interface SecurityPaneProps {
  deps?: WalletDeps;
}

// The settings' Security section: whether two-factor authentication is on, and the way
// to set it up or switch it off.
export function SecurityPane({ deps = liveWalletDeps }: SecurityPaneProps) {
  const { t } = useI18n();
  const [status, setStatus] = useState<Status>("unknown");
  const [checking, setChecking] = useState(true);
  const [dialog, setDialog] = useState<TwoFactorMode | null>(null);
  const mounted = useRef(true);

  const check = useCallback(async () => {
    setChecking(true);
    try {
      const enabled = readEnabled(await deps.twoFactorStatus());
      if (!mounted.current) return;
      setStatus(enabled ? "enabled" : "disabled");
    } catch {
      if (!mounted.current) return;
      setStatus("unknown");
    } finally {
      if (mounted.current) setChecking(false);
    }
  }, [deps]);

  useEffect(() => {
    mounted.current = true;
    const timer = setTimeout(() => void check(), 0);
    return () => {
      mounted.current = false;
      clearTimeout(timer);
    };
  }, [check]);

  return (
    <section className="security-pane" data-status={status}>
      <div className="security-pane__head">
        <strong>{t("wallet.twofaTitle")}</strong>
        <p>{t("wallet.twofaDesc")}</p>
      </div>
      {status === "unknown" && (
        <Button variant="secondary" disabled={checking} onClick={() => void check()}>
          {checking ? "…" : t("wallet.check2fa")}
        </Button>
      )}
      {status === "enabled" && (
        <div className="security-pane__row">
          <div>
            <strong>{t("wallet.authenticatorApp")}</strong>
            <p>{t("wallet.2faEnabled")}</p>
          </div>
          <button
            type="button"
            role="switch"
            aria-checked="true"
            aria-label={t("wallet.disable2fa")}
            className="wallet-switch"
            data-on=""
            onClick={() => setDialog("disable")}
          >
            {checking ? <Spinner size={12} /> : <span className="wallet-switch__knob" />}
          </button>
        </div>
      )}
      {status === "disabled" && (
        <Button variant="primary" className="security-pane__setup" onClick={() => setDialog("setup")}>
          {checking ? <Spinner size={12} /> : t("wallet.setup2fa")}
        </Button>
      )}
      <TwoFactorSetupDialog
        open={dialog !== null}
        mode={dialog ?? "setup"}
        deps={deps}
        onClose={() => setDialog(null)}
        onCompleted={() => {
          setDialog(null);
          void check();
        }}
      />
    </section>
  );
}
