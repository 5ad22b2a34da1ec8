import { useCallback, useEffect, useState } from "react";

import { reportAppError } from "../backend/events";
import { useI18n } from "../i18n";
import type { SessionStore } from "../session/session_store";
import { BrandMark } from "../ui/BrandMark";
import { CheckIcon, CloseIcon, RocketIcon } from "../ui/icons";
import { Button } from "../ui/primitives";
import { liveLiftoffDeps, type LiftoffDeps } from "./liftoff_deps";
import { dotState, kDottedSteps, kStartPosition, move, navBar, railProgress, stepAt, type WizardPosition } from "./liftoff_steps";
import { CliStep } from "./steps/CliStep";
import { DaemonStep } from "./steps/DaemonStep";
import { FilesStep } from "./steps/FilesStep";
import { PairStep } from "./steps/PairStep";

export type LiftoffMode = "firstrun" | "replay";

export interface LiftoffWizardProps {
  mode: LiftoffMode;
  onClose: () => void;
  deps?: LiftoffDeps;
  session?: SessionStore;
  // The replayed guide closed and is fading out.
  leaving?: boolean;
}

// How long the outgoing step slides out before the next one comes in (the style sheet's).
export const kStepLeaveMs = 320;

export function LiftoffWizard({ mode, onClose, deps = liveLiftoffDeps, session, leaving = false }: LiftoffWizardProps) {
  const { t } = useI18n();
  const [position, setPosition] = useState(kStartPosition);
  const [cliReady, setCliReady] = useState(false);
  const [pairReady, setPairReady] = useState(false);
  const [finishing, setFinishing] = useState(false);
  const step = stepAt(position);
  const bar = navBar(step, { cli: cliReady, pair: pairReady });
  // The step a move goes to, while the current one slides out.
  const [target, setTarget] = useState<WizardPosition | null>(null);
  const go = (by: 1 | -1) => {
    const to = move(position, by);
    if (target === null && stepAt(to) !== step) setTarget(to);
  };
  useEffect(() => {
    if (target === null) return;
    const timer = setTimeout(() => {
      setPosition(target);
      setTarget(null);
    }, kStepLeaveMs);
    return () => clearTimeout(timer);
  }, [target]);
  const onCliReady = useCallback((ready: boolean) => setCliReady(ready), []);
  const onPairReady = useCallback((ready: boolean) => setPairReady(ready), []);

  // The first run is over only once the backend has recorded it; a failure keeps the
  // guide on its last step.
  const finish = async () => {
    if (mode === "replay") {
      onClose();
      return;
    }
    setFinishing(true);
    try {
      await deps.onboardingComplete();
    } catch (error) {
      setFinishing(false);
      reportAppError(error);
      return;
    }
    onClose();
  };

  const content = () => {
    switch (step) {
      case "welcome":
        return (
          <div className="liftoff-step liftoff-step--welcome">
            <BrandMark size={72} />
            <h2>{t("liftoff.welcome.title")}</h2>
            <p>{t("liftoff.welcome.body")}</p>
            <Button variant="primary" onClick={() => go(1)}>
              {t("liftoff.welcome.start")}
            </Button>
          </div>
        );
      case "cli":
        return <CliStep deps={deps} onReady={onCliReady} />;
      case "pair":
        return <PairStep deps={deps} onReady={onPairReady} {...(session ? { session } : {})} />;
      case "files":
        return <FilesStep deps={deps} />;
      case "daemon":
        return <DaemonStep deps={deps} />;
      case "done":
        return (
          <div className="liftoff-step liftoff-step--done">
            <span className="liftoff-step__done-icon">
              <CheckIcon size={40} />
            </span>
            <h2>{t("ob.done.title")}</h2>
            <p>{t("ob.done.body")}</p>
            <Button variant="primary" disabled={finishing} onClick={() => void finish()}>
              {t("ob.done.finish")}
            </Button>
          </div>
        );
    }
  };

  const progress = railProgress(position);
  return (
    <div
      className={`liftoff liftoff--${mode}`}
      role="dialog"
      aria-modal="true"
      aria-label={t("liftoff.name")}
      data-leaving={leaving || undefined}
      aria-hidden={leaving || undefined}
      inert={leaving}
    >
      <div className="liftoff__sky" data-drag-region="">
        <div className="liftoff__stars liftoff__stars--1" />
        <div className="liftoff__stars liftoff__stars--2" />
        <div className="liftoff__stars liftoff__stars--3" />
      </div>
      {mode === "replay" && (
        <Button variant="ghost" size="icon" className="liftoff__close" aria-label="Close" onClick={onClose}>
          <CloseIcon />
        </Button>
      )}
      <div className="liftoff__console">
        <div className="liftoff__rail" aria-hidden="true">
          <div className="liftoff__rail-fill" style={{ height: `${progress * 100}%` }} />
          <div
            className={`liftoff__rocket${step === "done" ? " liftoff__rocket--bob" : ""}`}
            style={{ top: `calc(${(1 - progress) * 100}% + 12px)` }}
          >
            <RocketIcon size={18} />
          </div>
        </div>
        <div className="liftoff__main">
          <header className="liftoff__head">
            <BrandMark />
            <span>{t("liftoff.name")}</span>
            {step !== "welcome" && (
              <ol className="liftoff__dots">
                {kDottedSteps.map((dot) => (
                  <li key={dot} className="liftoff__dot" data-state={dotState(dot, step)} />
                ))}
              </ol>
            )}
          </header>
          <div
            key={step}
            className="liftoff__step"
            data-direction={position.direction}
            data-leaving={target === null ? undefined : target.direction}
            data-step={step}
          >
            {content()}
          </div>
          {bar.shown && (
            <nav className="liftoff__nav">
              <Button variant="ghost" onClick={() => go(-1)}>
                {t("ob.back")}
              </Button>
              {bar.skip && (
                <Button variant="ghost" onClick={() => go(1)}>
                  {t("ob.skip")}
                </Button>
              )}
              <Button variant="primary" disabled={!bar.nextEnabled} onClick={() => go(1)}>
                {t("ob.next")}
              </Button>
            </nav>
          )}
        </div>
      </div>
    </div>
  );
}
