import type { ReactNode } from "react";

import { useI18n } from "../i18n";
import type { UserProfile } from "./profile";
import { profileErrorMessage, profileState } from "./profile";
import { profileStore, useProfile, type ProfileStore } from "./profile_store";

export interface ProfileGateProps {
  profiles?: ProfileStore | undefined;
  skeleton: ReactNode;
  children: (profile: UserProfile) => ReactNode;
}

// The account sections show only once a profile is held: until then their skeleton, or
// the load error.
export function ProfileGate({ profiles = profileStore, skeleton, children }: ProfileGateProps) {
  const { t } = useI18n();
  const profile = useProfile((s) => s.profile, profiles);
  const error = useProfile((s) => s.error, profiles);
  const state = profileState(profile, error);
  if (state === "loading") return <>{skeleton}</>;
  if (state === "error" || !profile) {
    return (
      <div className="settings__error" role="alert">
        <strong>{t("account.errorTitle")}</strong>
        <p>{profileErrorMessage(error)}</p>
      </div>
    );
  }
  return <>{children(profile)}</>;
}
