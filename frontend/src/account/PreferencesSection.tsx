import { useStore } from "zustand";
import type { StoreApi } from "zustand/vanilla";

import { useI18n, type Locale } from "../i18n";
import { kThemeModes, themeStore, type ThemeMode, type ThemeState } from "../theme";
import { Skeleton } from "../ui/primitives";
import { Dropdown } from "./Dropdown";
import { profileErrorMessage, profileState } from "./profile";
import { profileStore, useProfile, type ProfileStore } from "./profile_store";

export interface PreferencesSectionProps {
  profiles?: ProfileStore | undefined;
  theme?: StoreApi<ThemeState> | undefined;
}

const kLocales: readonly Locale[] = ["en", "zh"];

// Shown once the profile has loaded, like every account section; until then its
// skeleton, or the load error.
export function PreferencesSection({ profiles = profileStore, theme = themeStore }: PreferencesSectionProps) {
  const { t, locale, setLocale } = useI18n();
  const profile = useProfile((s) => s.profile, profiles);
  const error = useProfile((s) => s.error, profiles);
  const mode = useStore(theme, (s) => s.mode);
  const setMode = useStore(theme, (s) => s.setMode);

  const state = profileState(profile, error);
  if (state === "loading") return <Skeleton lines={6} />;
  if (state === "error") {
    return (
      <div className="settings__error" role="alert">
        <strong>{t("account.errorTitle")}</strong>
        <p>{profileErrorMessage(error)}</p>
      </div>
    );
  }

  return (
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
    </div>
  );
}
