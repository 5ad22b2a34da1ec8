import { useStore } from "zustand";
import type { StoreApi } from "zustand/vanilla";

import { useI18n, type Locale } from "../i18n";
import { kThemeModes, themeStore, type ThemeMode, type ThemeState } from "../theme";
import { Skeleton } from "../ui/primitives";
import type { AgentConfigStore } from "./agent_config_store";
import { BehaviourSwitches } from "./BehaviourSwitches";
import type { ConfigSetter } from "./settings_deps";
import { Dropdown } from "./Dropdown";
import { profileStore, type ProfileStore } from "./profile_store";
import { ProfileGate } from "./ProfileGate";

export interface PreferencesSectionProps {
  profiles?: ProfileStore | undefined;
  theme?: StoreApi<ThemeState> | undefined;
  configs?: AgentConfigStore | undefined;
  setConfig?: ConfigSetter | undefined;
}

const kLocales: readonly Locale[] = ["en", "zh"];

// The system's IANA zone as the web view knows it; the row only shows it.
export function systemTimeZone(): string {
  try {
    const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
    return typeof zone === "string" && zone !== "" ? zone : "UTC";
  } catch {
    return "UTC";
  }
}

// Shown once the profile has loaded, like every account section.
export function PreferencesSection({ profiles = profileStore, theme = themeStore, configs, setConfig }: PreferencesSectionProps) {
  const { t, locale, setLocale } = useI18n();
  const mode = useStore(theme, (s) => s.mode);
  const setMode = useStore(theme, (s) => s.setMode);

  const zone = systemTimeZone();

  return (
    <ProfileGate profiles={profiles} skeleton={<Skeleton lines={6} />}>
      {() => (
        <div className="prefs">
          <div className="prefs__row">
            <div className="prefs__text">
              <span className="prefs__label">{t("account.preferences.appearance")}</span>
              <span className="prefs__hint">{t("account.preferences.appearance.hint")}</span>
            </div>
            <Dropdown<ThemeMode>
              label={t("account.preferences.appearance")}
              value={mode}
              options={kThemeModes.map((value) => ({ value, label: t(`account.preferences.appearance.${value}`) }))}
              onChange={setMode}
            />
          </div>
          <hr />
          <div className="prefs__row">
            <div className="prefs__text">
              <span className="prefs__label">{t("account.field.language")}</span>
            </div>
            <Dropdown<Locale>
              label={t("account.field.language")}
              value={locale}
              options={kLocales.map((value) => ({ value, label: t(`account.preferences.language.${value}`) }))}
              onChange={setLocale}
            />
          </div>
          <hr />
          <div className="prefs__row">
            <div className="prefs__text">
              <span className="prefs__label">{t("account.preferences.timezone")}</span>
            </div>
            <Dropdown<string>
              label={t("account.preferences.timezone")}
              value={zone}
              options={[{ value: zone, label: zone }]}
              onChange={() => undefined}
            />
          </div>
          <BehaviourSwitches configs={configs} setConfig={setConfig} />
        </div>
      )}
    </ProfileGate>
  );
}
