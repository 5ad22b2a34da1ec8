import { useCallback, useEffect, useState } from "react";

import { reportAppError } from "../../backend/events";
import { useI18n } from "../../i18n";
import { kBundlePrefix } from "../../session/bundle";
import { sessionStore, useSsoSignIn } from "../../session/session";
import type { SessionStore } from "../../session/session_store";
import { Badge, Button, TextArea } from "../../ui/primitives";
import type { LiftoffDeps } from "../liftoff_deps";

export interface PairStepProps {
  deps: LiftoffDeps;
  onReady: (ready: boolean) => void;
  session?: SessionStore;
}

export function PairStep({ deps, onReady, session = sessionStore }: PairStepProps) {
  const { t } = useI18n();
  const [paired, setPaired] = useState(false);
  const [bundle, setBundle] = useState("");
  const [pairing, setPairing] = useState(false);
  const [bundleRejected, setBundleRejected] = useState(false);

  const check = useCallback(() => {
    deps.identityGet().then((identity) => {
      const ok = identity.state === "paired";
      setPaired(ok);
      onReady(ok);
    }, reportAppError);
  }, [deps, onReady]);

  useEffect(() => {
    const timer = setTimeout(check, 0);
    return () => clearTimeout(timer);
  }, [check]);

  const sso = useSsoSignIn((ok) => {
    if (ok) check();
  }, session);

  const trimmed = bundle.trim();
  const pairBundle = async () => {
    setBundleRejected(false);
    setPairing(true);
    try {
      await deps.identityPair(trimmed);
      setBundle("");
      check();
    } catch {
      setBundleRejected(true);
    } finally {
      setPairing(false);
    }
  };

  return (
    <div className="liftoff-step liftoff-step--pair">
      <h2>{t("ob.pair.title")}</h2>
      {paired ? (
        <>
          <Badge tone="success">{t("ob.pair.done")}</Badge>
          <p>{t("ob.pair.already")}</p>
        </>
      ) : (
        <>
          <Button variant="primary" disabled={sso.busy} onClick={() => void sso.start()}>
            {sso.busy ? t("pairing.ssoBusy") : t("pairing.sso")}
          </Button>
          <p className="liftoff-step__hint">{t("pairing.ssoHint")}</p>
          {sso.error && (
            <>
              <p role="alert">{t("error.ssoFailed")}</p>
              <p className="liftoff-step__note">{t("liftoff.trouble.pair.a")}</p>
            </>
          )}
        </>
      )}
      <details className="liftoff-step__legacy">
        <summary>{t("login.legacyLink")}</summary>
        <p>{t("legacy.intro")}</p>
        <p>{t("ob.pair.body")}</p>
        <TextArea
          rows={3}
          autoComplete="off"
          spellCheck={false}
          aria-label={t("legacy.bundleLabel")}
          placeholder={`${kBundlePrefix}…`}
          value={bundle}
          onChange={(event) => setBundle(event.target.value)}
        />
        {bundleRejected && <p role="alert">{t("legacy.error")}</p>}
        <Button variant="secondary" disabled={pairing || trimmed === ""} onClick={() => void pairBundle()}>
          {pairing ? t("legacy.pairing") : t("legacy.submit")}
        </Button>
      </details>
    </div>
  );
}
