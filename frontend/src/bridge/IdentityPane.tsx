import { useCallback } from "react";

import { LogOutButton } from "../account/LogOutButton";
import type { Identity } from "../backend/records";
import { dateLocale, useI18n } from "../i18n";
import { settingsPanelStore } from "../shell/settings_panel_store";
import { Skeleton } from "../ui/primitives";
import { liveBridgeCommands, type BridgeCommands } from "./bridge_commands";
import { PolicyLoadError, usePolicyView } from "./usePolicyView";
import "./bridge.css";

export interface IdentityPaneProps {
  commands?: Pick<BridgeCommands, "identityGet">;
}

// The agent identity this machine is paired with: scope, state, capabilities, expiry.
export function IdentityPane({ commands = liveBridgeCommands }: IdentityPaneProps) {
  const { t, locale } = useI18n();
  const read = useCallback(() => commands.identityGet(), [commands]);
  const { view: identity, error, reload } = usePolicyView<Identity>(read);

  if (identity === null) {
    return error === null ? <Skeleton lines={7} /> : <PolicyLoadError error={error} onRetry={reload} />;
  }

  const expires = identity.expires_at ? new Date(identity.expires_at * 1000).toLocaleString(dateLocale(locale)) : t("identity.never");
  return (
    <div className="policy identity">
      <h3 className="policy__title">{identity.scope ? `Scope - ${identity.scope}` : t("identity.scope")}</h3>
      <dl className="identity__rows">
        <dt>{t("identity.status")}</dt>
        <dd>
          <span className="pill" data-tone={identity.state === "paired" ? "ok" : "bad"}>
            {t(identity.state === "paired" ? "identity.paired" : "identity.unpaired")}
          </span>
        </dd>
        <dt>{t("identity.capabilities")}</dt>
        <dd>
          {identity.capabilities.length === 0
            ? "—"
            : identity.capabilities.map((capability) => (
                <span key={capability} className="pill" data-tone="dark">
                  {capability}
                </span>
              ))}
        </dd>
        <dt>{t("identity.expires")}</dt>
        <dd>{expires}</dd>
      </dl>
      <LogOutButton className="btn btn--secondary btn--sm identity__logout" onStart={() => settingsPanelStore.getState().close()} />
      <hr className="policy__rule" />
    </div>
  );
}
