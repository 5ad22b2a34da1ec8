import { useEffect, useState } from "react";

import { errorValue, formatError, serviceBodyText } from "../backend/errors";
import { useI18n } from "../i18n";
import {
  agentConfigStore,
  kAssumedConfigs,
  useAgentConfig,
  type AgentConfigEntry,
  type AgentConfigRecord,
  type AgentConfigStore,
} from "./agent_config_store";
import { liveSettingsDeps, type ConfigSetter } from "./settings_deps";
import { Switch } from "./Switch";

export interface BehaviourSwitchesProps {
  configs?: AgentConfigStore | undefined;
  setConfig?: ConfigSetter | undefined;
}

const kRows: readonly { entry: AgentConfigEntry; titleKey: string; descriptionKey?: string }[] = [
  { entry: "advisor", titleKey: "account.preferences.refusal.title", descriptionKey: "account.preferences.refusal.description" },
  { entry: "delegate", titleKey: "account.preferences.delegate.title", descriptionKey: "account.preferences.delegate.description" },
  { entry: "hooks", titleKey: "account.preferences.review.title" },
];

function isConfig(value: unknown): value is AgentConfigRecord {
  return typeof value === "object" && value !== null && typeof (value as AgentConfigRecord).enabled === "boolean";
}

// 503 is the service saying the user's container is not known yet.
function waitingForContainer(error: unknown): boolean {
  const value = errorValue(error) as { kind?: unknown; status?: unknown } | null;
  return typeof value === "object" && value !== null && value.kind === "server" && value.status === 503;
}

// The agent's three behaviour switches. A switch moves at once and shows a spinner until
// the service answers; a refused change puts the old value back and says why.
export function BehaviourSwitches({ configs = agentConfigStore, setConfig = liveSettingsDeps.setConfig }: BehaviourSwitchesProps) {
  const { t } = useI18n();
  const entries = useAgentConfig((s) => s.entries, configs);
  const error = useAgentConfig((s) => s.error, configs);
  const [saving, setSaving] = useState<AgentConfigEntry | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);

  useEffect(() => {
    void configs.getState().fetchAll();
  }, [configs]);

  const flip = async (entry: AgentConfigEntry) => {
    if (saving !== null) return;
    const before = entries[entry].data ?? kAssumedConfigs[entry];
    const enabled = !before.enabled;
    configs.getState().applyLocal(entry, { ...before, enabled });
    setSaving(entry);
    setSaveError(null);
    try {
      const reply = await setConfig(entry, enabled);
      configs.getState().applyLocal(entry, isConfig(reply) ? reply : { ...before, enabled });
    } catch (failure) {
      console.warn(`[preferences] ${entry} toggle failed`, failure);
      configs.getState().applyLocal(entry, before);
      setSaveError(serviceBodyText(formatError(failure)));
    } finally {
      setSaving(null);
    }
  };

  return (
    <>
      {kRows.map(({ entry, titleKey, descriptionKey }) => (
        <div key={entry}>
          <hr />
          <div className="prefs__row" data-entry={entry}>
            <div className="prefs__text">
              <span className="prefs__label">{t(titleKey)}</span>
              {descriptionKey && <span className="prefs__hint">{t(descriptionKey)}</span>}
            </div>
            <Switch
              label={t(titleKey)}
              checked={entries[entry].data?.enabled === true}
              busy={saving === entry}
              onToggle={() => void flip(entry)}
            />
          </div>
        </div>
      ))}
      {saveError !== null && (
        <p className="prefs__error" role="alert">
          {saveError}
        </p>
      )}
      {waitingForContainer(error) && <p className="prefs__hint">{t("account.preferences.waitingForContainer")}</p>}
    </>
  );
}
