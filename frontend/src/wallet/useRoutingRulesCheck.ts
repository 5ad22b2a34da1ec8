import { useCallback, useEffect, useRef, useState } from "react";

import { commands } from "../backend/commands";
import { sessionStore, useSession } from "../session/session";
import type { SessionStore } from "../session/session_store";
import { readRulesReplace, readRulesStatus, type RulesReplaceReply, type RulesStatus } from "./records";

export const kRulesFirstCheckMs = 5_000;
export const kRulesCheckEveryMs = 86_400_000;

export interface RulesDeps {
  status(): Promise<unknown>;
  dismiss(): Promise<unknown>;
  replace(): Promise<unknown>;
}

export const liveRulesDeps: RulesDeps = {
  status: () => commands.cadenzoRulesStatus(),
  dismiss: () => commands.cadenzoRulesDismiss(),
  replace: () => commands.cadenzoRulesReplace(),
};

export interface RoutingRulesCheck {
  showUpdateButton: boolean;
  rulesStatus: RulesStatus | null;
  isReplacing: boolean;
  dismiss(): void;
  applyUpdate(): Promise<RulesReplaceReply | null>;
}

// Whether a newer default template of the routing rules is out, asked 5 s after the
// hosting view shows a signed-in user and then daily. Once the user dismissed or
// replaced, this view offers nothing more, whatever a late answer says.
export function useRoutingRulesCheck(deps: RulesDeps = liveRulesDeps, session: SessionStore = sessionStore): RoutingRulesCheck {
  const signedIn = useSession((s) => s.snapshot?.has_session === true, session);
  const [show, setShow] = useState(false);
  const [rulesStatus, setRulesStatus] = useState<RulesStatus | null>(null);
  const [isReplacing, setReplacing] = useState(false);
  const handled = useRef(false);

  useEffect(() => {
    if (!signedIn) return;
    let live = true;
    const check = () => {
      deps.status().then(
        (reply) => {
          if (!live) return;
          const status = readRulesStatus(reply);
          setRulesStatus(status);
          setShow(status.needsAttention && !status.dismissed && !handled.current);
        },
        () => {},
      );
    };
    let daily: ReturnType<typeof setInterval> | undefined;
    const first = setTimeout(() => {
      check();
      daily = setInterval(check, kRulesCheckEveryMs);
    }, kRulesFirstCheckMs);
    return () => {
      live = false;
      clearTimeout(first);
      clearInterval(daily);
    };
  }, [signedIn, deps]);

  const dismiss = useCallback(() => {
    handled.current = true;
    setShow(false);
    deps.dismiss().catch(() => {});
  }, [deps]);

  const applyUpdate = useCallback(async () => {
    setReplacing(true);
    try {
      const reply = readRulesReplace(await deps.replace());
      handled.current = true;
      setShow(false);
      return reply;
    } catch {
      return null;
    } finally {
      setReplacing(false);
    }
  }, [deps]);

  return { showUpdateButton: show, rulesStatus, isReplacing, dismiss, applyUpdate };
}
