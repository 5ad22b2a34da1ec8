import { useState } from "react";

import { useI18n } from "../i18n";
import { Button, Spinner } from "../ui/primitives";
import { formatBonusCode, kBonusCodeMaxLength, redeemFailure, redeemResult } from "./bonus_code";
import { migrationOf, useCredit } from "./credit_store";
import { useMigrationClaim } from "./migration_claim";
import type { RechargeDeps } from "./recharge_deps";

export function BonusTab({ deps }: { deps: RechargeDeps }) {
  const { t } = useI18n();
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);
  const migration = migrationOf({ migration: useCredit((s) => s.migration, deps.credit) });
  const { claiming, claim } = useMigrationClaim(deps.credit, deps.claimMigration);

  const redeem = async () => {
    const trimmed = code.trim();
    if (trimmed === "" || busy) return;
    setBusy(true);
    try {
      const reply = await deps.redeem(trimmed);
      setResult({ ok: true, text: redeemResult(reply) });
      setCode("");
      void deps.credit.getState().refresh("balance", true);
    } catch (error) {
      const failure = redeemFailure(error);
      setResult({ ok: false, text: "key" in failure ? t(failure.key) : failure.text });
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="credit-tab credit-tab--bonus">
      <p className="credit-hint">{t("credit.bonusHint")}</p>
      <input
        className="field credit-code"
        placeholder="KR-XXXX-XXXX-XXXX"
        maxLength={kBonusCodeMaxLength}
        disabled={busy}
        value={code}
        aria-label={t("credit.redeemCode")}
        onChange={(event) => {
          setCode(formatBonusCode(event.target.value));
          setResult(null);
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter") void redeem();
        }}
      />
      <Button variant="primary" disabled={busy || code.trim() === ""} onClick={() => void redeem()}>
        {busy ? <Spinner size={14} /> : t("credit.redeemCode")}
      </Button>
      {result !== null && (
        <p className={result.ok ? "credit-result" : "credit-error"} role={result.ok ? "status" : "alert"}>
          {result.text}
        </p>
      )}
      {migration?.eligible && !migration.alreadyClaimed && (
        <section className="credit-migration">
          <h3>{t("credit.migrationTitle")}</h3>
          <p>{t("credit.migrationDesc")}</p>
          <Button disabled={claiming} onClick={() => void claim()}>
            {t("credit.migrationClaim")}
          </Button>
        </section>
      )}
      {migration?.eligible && migration.alreadyClaimed && <p className="credit-migration__claimed">{t("credit.migrationClaimed")}</p>}
    </div>
  );
}
