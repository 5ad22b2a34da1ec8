import { useEffect, useRef, useState } from "react";

import { commands } from "../backend/commands";
import { liveLiftoffDeps, type LiftoffDeps } from "../onboarding/liftoff_deps";
import { LiftoffWizard } from "../onboarding/LiftoffWizard";
import { liftoffStore, useLiftoff, type LiftoffStore } from "../onboarding/liftoff_store";
import { StageScreen } from "../onboarding/StageScreen";
import { useBootstrap, liveBootstrapDeps } from "../onboarding/useBootstrap";
import type { BootstrapDeps } from "../onboarding/bootstrap";
import { sessionStore, useSession } from "../session/session";
import type { SessionStore } from "../session/session_store";
import { SignInCard } from "../session/SignInCard";
import { useLeaving } from "../ui/useLeaving";
import { Header } from "./Header";
import { decideLoginPrompt } from "./login_prompt";
import { MainLayout, liveMainLayoutDeps, type MainLayoutDeps } from "./MainLayout";

export interface GateDeps {
  onboardingGet(): Promise<boolean>;
  bootstrap: BootstrapDeps;
  layout: MainLayoutDeps;
  liftoff: LiftoffDeps;
}

export const liveGateDeps: GateDeps = {
  // Only a plain "no" shows the first-run guide; anything else counts as onboarded.
  onboardingGet: async () => (await commands.onboardingGet()) !== false,
  bootstrap: liveBootstrapDeps,
  layout: liveMainLayoutDeps,
  liftoff: liveLiftoffDeps,
};

export interface GateProps {
  deps?: GateDeps;
  session?: SessionStore;
  liftoff?: LiftoffStore;
}

// Decides what the main window shows: the first-run guide, a start-up stage, or the
// main layout, with the sign-in card over it when a sign-in is needed.
export function Gate({ deps = liveGateDeps, session = sessionStore, liftoff = liftoffStore }: GateProps) {
  const boot = useBootstrap(deps.bootstrap);
  const { stage, refresh } = boot;
  const [onboarded, setOnboarded] = useState<boolean | null>(null);
  const loggedOut = useSession((s) => s.loggedOut, session);
  const firstPollComplete = useSession((s) => s.firstPollComplete, session);
  const hasSession = useSession((s) => s.snapshot?.has_session === true, session);
  const justPaired = useSession((s) => s.justPaired, session);
  const reason = useSession((s) => s.reason, session);
  const replayOpen = useLiftoff((s) => s.open, liftoff);
  // The replayed guide fades out as it came in (the style sheet's 0.25 s).
  const replayLeaving = useLeaving(replayOpen, 250);
  const refreshAttempted = useRef(false);
  const wasLoggedOut = useRef(loggedOut);

  useEffect(() => {
    let live = true;
    const timer = setTimeout(() => {
      // A failed answer counts as onboarded: the guide must never trap a working install.
      deps.onboardingGet().then(
        (answer) => live && setOnboarded(answer),
        () => live && setOnboarded(true),
      );
    }, 0);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [deps]);

  // A sign-out or a failed sign-in takes the shell down and checks the tool again.
  useEffect(() => {
    if (loggedOut && !wasLoggedOut.current) refresh();
    wasLoggedOut.current = loggedOut;
  }, [loggedOut, refresh]);

  useEffect(() => {
    const decision = decideLoginPrompt({
      stage,
      firstPollComplete,
      hasSession,
      justPaired,
      loggedOut,
      reason,
      refreshAttempted: refreshAttempted.current,
    });
    refreshAttempted.current = decision.refreshAttempted;
    if (decision.action === "refresh") refresh();
    else if (decision.action === "prompt") session.getState().markExpired("first_run");
    else if (stage !== "pairing" && reason === "first_run") session.getState().dismiss();
  }, [stage, firstPollComplete, hasSession, justPaired, loggedOut, reason, refresh, session]);

  if (onboarded === false) {
    return (
      <LiftoffWizard
        mode="firstrun"
        deps={deps.liftoff}
        session={session}
        onClose={() => {
          setOnboarded(true);
          refresh();
        }}
      />
    );
  }

  return (
    <>
      {!loggedOut && stage === "ready" ? (
        <MainLayout bootstrap={boot} deps={deps.layout} />
      ) : (
        <div className="app">
          <Header />
          <div className="app__body app__body--shell">
            <StageScreen stage={stage} cliError={boot.cliError} onRetry={refresh} />
          </div>
        </div>
      )}
      {(replayOpen || replayLeaving) && (
        <LiftoffWizard
          mode="replay"
          deps={deps.liftoff}
          session={session}
          leaving={replayLeaving}
          onClose={() => liftoff.getState().closeLiftoff()}
        />
      )}
      <SignInCard store={session} />
    </>
  );
}
