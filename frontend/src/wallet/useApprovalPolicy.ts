import { useCallback, useEffect, useRef, useState } from "react";

import { readEnabled, readPolicyEnabled } from "./records";
import type { WalletDeps } from "./wallet_deps";

// An action token serves the switch again for this long after it was obtained.
export const kPolicyTokenLifetimeMs = 270_000;

export type PolicyFailure = "load" | "change" | null;

export interface ApprovalPolicy {
  enabled: boolean;
  loading: boolean;
  saving: boolean;
  failure: PolicyFailure;
  // The verification dialog is wanted: the switch waits for its token.
  verifying: boolean;
  toggle(): void;
  reload(): void;
  onVerified(actionToken: string): void;
  cancelVerify(): void;
}

interface CachedToken {
  token: string;
  expiresAt: number;
}

// The transaction-approval switch of one wallet. The action token it got from a
// verification is kept for a while (it outlives a change of tab, since the panel does)
// so that a second change soon after needs no new code.
export function useApprovalPolicy(chainType: string, deps: WalletDeps, now: () => number = Date.now): ApprovalPolicy {
  const [enabled, setEnabled] = useState(false);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<PolicyFailure>(null);
  const [verifying, setVerifying] = useState(false);
  const cached = useRef<CachedToken | null>(null);
  // The chain the panel shows now; answers for another one are dropped.
  const current = useRef(chainType);
  current.current = chainType;
  const [loadCount, setLoadCount] = useState(0);

  useEffect(() => {
    let live = true;
    setLoading(true);
    setFailure(null);
    setVerifying(false);
    deps.getPolicy(chainType).then(
      (policy) => {
        if (!live) return;
        setEnabled(readPolicyEnabled(policy));
        setLoading(false);
      },
      () => {
        if (!live) return;
        setEnabled(false);
        setFailure("load");
        setLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, [chainType, deps, loadCount]);

  const apply = useCallback(
    async (token: string) => {
      const chain = current.current;
      setSaving(true);
      setFailure(null);
      try {
        if (enabled) await deps.deletePolicy(chain, token);
        else await deps.setPolicy(chain, token);
        if (current.current === chain) setEnabled(!enabled);
      } catch {
        if (current.current === chain) setFailure("change");
      } finally {
        setSaving(false);
      }
    },
    [deps, enabled],
  );

  const toggle = useCallback(() => {
    if (loading || saving) return;
    const held = cached.current;
    if (held && now() < held.expiresAt) {
      void apply(held.token);
      return;
    }
    void (async () => {
      let twoFactorOn = false;
      try {
        twoFactorOn = readEnabled(await deps.twoFactorStatus());
      } catch {
        // The service decides without a new token.
      }
      if (twoFactorOn) setVerifying(true);
      else void apply(held?.token ?? "");
    })();
  }, [apply, deps, loading, now, saving]);

  const onVerified = useCallback(
    (token: string) => {
      setVerifying(false);
      cached.current = { token, expiresAt: now() + kPolicyTokenLifetimeMs };
      void apply(token);
    },
    [apply, now],
  );

  return {
    enabled,
    loading,
    saving,
    failure,
    verifying,
    toggle,
    reload: () => setLoadCount((n) => n + 1),
    onVerified,
    cancelVerify: () => setVerifying(false),
  };
}
