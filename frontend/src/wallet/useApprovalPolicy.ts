import { useCallback, useEffect, useRef, useState } from "react";

import { errorValue } from "../backend/errors";
import { readEnabled, readPolicyEnabled } from "./records";
import type { WalletDeps } from "./wallet_deps";

// An action token serves the switch again for this long after it was obtained.
export const kPolicyTokenLifetimeMs = 270_000;

// "refused": the service turned down the action token the switch had kept; a new code is
// needed.
export type PolicyFailure = "load" | "change" | "refused" | null;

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

// Where the token of a change came from: a verification just now, the switch's keep, or
// nowhere (two-factor authentication off).
type TokenOrigin = "fresh" | "kept" | "none";

// The service answers 403 to an action token it does not honour (spent, expired, revoked).
function refusesToken(error: unknown): boolean {
  const value = errorValue(error);
  if (typeof value !== "object" || value === null) return false;
  const record = value as Record<string, unknown>;
  return record.kind === "server" && record.status === 403;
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

  // Two-factor status, read anew; an unreadable status counts as off.
  const twoFactorOn = useCallback(async () => {
    try {
      return readEnabled(await deps.twoFactorStatus());
    } catch {
      return false;
    }
  }, [deps]);

  const apply = useCallback(
    async (token: string, origin: TokenOrigin) => {
      const chain = current.current;
      setSaving(true);
      setFailure(null);
      try {
        if (enabled) await deps.deletePolicy(chain, token);
        else await deps.setPolicy(chain, token);
        if (current.current === chain) setEnabled(!enabled);
      } catch (error) {
        const refused = origin !== "none" && refusesToken(error);
        // A refused token would be refused again: it is never sent once more.
        if (refused && cached.current?.token === token) cached.current = null;
        if (current.current !== chain) return;
        // A kept token may just have gone stale: ask for a new code at once. A token that
        // was fresh and still refused is reported; the next click asks for a code anyway.
        if (refused && origin === "kept" && (await twoFactorOn())) {
          if (current.current !== chain) return;
          setFailure("refused");
          setVerifying(true);
          return;
        }
        setFailure("change");
      } finally {
        setSaving(false);
      }
    },
    [deps, enabled, twoFactorOn],
  );

  const toggle = useCallback(() => {
    if (loading || saving) return;
    const held = cached.current;
    if (held && now() < held.expiresAt) {
      void apply(held.token, "kept");
      return;
    }
    void (async () => {
      // Without two-factor authentication (or its status) the service decides without a
      // new token.
      if (await twoFactorOn()) setVerifying(true);
      else if (held) void apply(held.token, "kept");
      else void apply("", "none");
    })();
  }, [apply, loading, now, saving, twoFactorOn]);

  const onVerified = useCallback(
    (token: string) => {
      setVerifying(false);
      cached.current = { token, expiresAt: now() + kPolicyTokenLifetimeMs };
      void apply(token, "fresh");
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
