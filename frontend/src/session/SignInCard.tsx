import { useEffect, useState } from "react";

import { useI18n } from "../i18n";
import { WordMark } from "../ui/BrandMark";
import { CheckIcon } from "../ui/icons";
import { Button, Spinner } from "../ui/primitives";
import type { PairWithBundle } from "./bundle";
import { LegacyBundleForm } from "./LegacyBundleForm";
import { sessionStore, useSession } from "./session";
import { cardView } from "./session_state";
import type { SessionStore } from "./session_store";

export const kPairedShownMs = 1500;

export interface SignInCardProps {
  store?: SessionStore;
  pair?: PairWithBundle;
}

export function SignInCard({ store = sessionStore, pair }: SignInCardProps) {
  const { t } = useI18n();
  const session = useSession((s) => s, store);
  const view = cardView(session);
  const [legacyOpen, setLegacyOpen] = useState(false);
  const { reason, justPaired, ssoBusy, ssoStalled, ssoError } = session;
  const closable = reason !== null && !ssoBusy && !view.locked && !justPaired;

  useEffect(() => {
    if (reason === null) setLegacyOpen(false);
  }, [reason]);

  useEffect(() => {
    if (!justPaired) return;
    const timer = setTimeout(() => store.getState().clearJustPaired(), kPairedShownMs);
    return () => clearTimeout(timer);
  }, [justPaired, store]);

  useEffect(() => {
    if (!view.visible || !closable) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") store.getState().dismiss();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [view.visible, closable, store]);

  if (!view.visible) return null;

  const { reSso, clearAuth, dismiss } = store.getState();
  const signInElsewhere = async () => {
    // Signing in with another account must not hang on a failed sign-out.
    await clearAuth().catch(() => {});
    await reSso();
  };

  const reasonText = () => {
    if (reason === null) return t("login.body");
    const key = `login.reason.${reason}`;
    const text = t(key);
    return text === key ? t("login.body") : text;
  };

  const body = () => {
    if (ssoBusy) {
      return (
        <div className="signin__busy" role="status">
          <span>{ssoStalled ? t("login.busy.stalled") : t("login.busy.waiting")}</span>
          {ssoStalled ? (
            <Button variant="primary" onClick={() => void reSso()}>
              {t("login.cta.retry")}
            </Button>
          ) : (
            <Spinner />
          )}
        </div>
      );
    }
    if (view.firstRun && legacyOpen) {
      return <LegacyBundleForm onPaired={dismiss} onBack={() => setLegacyOpen(false)} {...(pair ? { pair } : {})} />;
    }
    return (
      <div className="signin__actions">
        <Button variant="primary" autoFocus={reason !== null} onClick={() => void reSso()}>
          {t("login.cta")}
        </Button>
        {view.firstRun && (
          <Button variant="secondary" onClick={() => setLegacyOpen(true)}>
            {t("login.legacyLink")}
          </Button>
        )}
        {!view.firstRun && !view.signedOut && (
          <Button variant="secondary" onClick={() => void signInElsewhere()}>
            {t("login.ctaDifferent")}
          </Button>
        )}
        {!view.locked && (
          <Button variant="ghost" onClick={dismiss}>
            {t("login.dismiss")}
          </Button>
        )}
      </div>
    );
  };

  return (
    <div
      className="modal-backdrop signin"
      onClick={(event) => {
        if (event.target === event.currentTarget && closable) dismiss();
      }}
    >
      <div className="modal signin__card" role="dialog" aria-modal="true" aria-labelledby="signin-title">
        <WordMark height={20} />
        {justPaired ? (
          <div className="signin__paired">
            <CheckIcon size={28} />
            <h2 id="signin-title">{t("login.paired.title")}</h2>
            <p>{t("login.paired.body")}</p>
          </div>
        ) : (
          <>
            <h2 id="signin-title">{view.firstRun || view.signedOut ? t("login.title") : t("login.title.expired")}</h2>
            {!view.firstRun && <p className="signin__body">{reasonText()}</p>}
            {body()}
            <p className="signin__error" role="alert">
              {ssoError ? t("login.error") : ""}
            </p>
          </>
        )}
      </div>
    </div>
  );
}
