import type { ReactNode } from "react";

import { useI18n } from "../i18n";
import { kNotAvailableNotice } from "../shell/PlaceholderPane";

export interface SecuritySectionProps {
  // The two-factor control of the wallet's security screens; the row says it is not in
  // this version until one is given.
  twoFactor?: ReactNode;
}

export function SecuritySection({ twoFactor }: SecuritySectionProps) {
  const { t } = useI18n();
  return (
    <div className="prefs security-section">
      <div className="prefs__row" data-row="twofa">
        <div className="prefs__text">
          <span className="prefs__label">{t("account.security.twofa.title")}</span>
          <span className="prefs__hint">{t("account.security.twofa.description")}</span>
        </div>
        {twoFactor ?? (
          <span className="placeholder" data-placeholder="account.security.twofa.title">
            {kNotAvailableNotice}
          </span>
        )}
      </div>
    </div>
  );
}
