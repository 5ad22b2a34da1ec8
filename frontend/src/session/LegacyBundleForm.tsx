import { useState } from "react";

import { useI18n } from "../i18n";
import { Button, TextArea } from "../ui/primitives";
import { kBundlePrefix, pairWithBundle, type PairWithBundle } from "./bundle";

// The request the user sends the agent to get a bundle, word for word.
export const kBundleRequest = "give me a cli key for my laptop, 30 days";

export interface LegacyBundleFormProps {
  onPaired: () => void;
  onBack: () => void;
  pair?: PairWithBundle;
}

export function LegacyBundleForm({ onPaired, onBack, pair = pairWithBundle }: LegacyBundleFormProps) {
  const { t } = useI18n();
  const [bundle, setBundle] = useState("");
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const trimmed = bundle.trim();

  const submit = async () => {
    setFailed(false);
    setBusy(true);
    try {
      await pair(trimmed);
      onPaired();
    } catch {
      setFailed(true);
    } finally {
      setBusy(false);
    }
  };

  return (
    <form
      className="legacy-form"
      onSubmit={(event) => {
        event.preventDefault();
        if (!busy && trimmed !== "") void submit();
      }}
    >
      <p className="legacy-form__intro">{t("legacy.intro")}</p>
      <label className="legacy-form__label">
        {t("legacy.bundleLabel")}
        <TextArea
          rows={3}
          autoFocus
          // A bundle is a credential: no spelling service or autofill may see it.
          autoComplete="off"
          spellCheck={false}
          placeholder={`${kBundlePrefix}…`}
          value={bundle}
          onChange={(event) => setBundle(event.target.value)}
        />
      </label>
      <p className="legacy-form__hint">
        {t("legacy.hint")} <q>{kBundleRequest}</q>
      </p>
      <p className="legacy-form__error" role="alert">
        {failed ? t("legacy.error") : ""}
      </p>
      <div className="legacy-form__actions">
        <Button type="submit" variant="primary" disabled={busy || trimmed === ""}>
          {busy ? t("legacy.pairing") : t("legacy.submit")}
        </Button>
        <Button variant="secondary" onClick={onBack}>
          {t("legacy.back")}
        </Button>
      </div>
    </form>
  );
}
