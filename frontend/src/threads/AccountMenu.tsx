import { useEffect, useLayoutEffect, useRef, useState } from "react";

import { openPricingModal } from "../credit/credit_dialogs";
import { useI18n } from "../i18n";
import { imageSource } from "../markdown/image_source";
import { sessionStore, useSession } from "../session/session";
import type { SessionStore } from "../session/session_store";
import { referralDialogStore } from "../referral/referral_dialog_store";
import { pagePlatform } from "../shell/page_platform";
import { settingsPanelStore } from "../shell/settings_panel_store";
import { Avatar } from "../ui/Avatar";
import { kHelpLinks } from "./help_links";

// The account's profile as the sidebar shows it; none until a profile source is given.
export interface AccountProfile {
  agentName?: string | null;
  agentAvatar?: string | null;
  userInfoId?: string | null;
  isGuest?: boolean;
}

export interface AccountMenuProps {
  profile?: AccountProfile | null;
  fetching?: boolean;
  // Asked whenever the window becomes signed in.
  fetchProfile?: () => void;
  session?: SessionStore;
  openUrl?: (url: string) => Promise<unknown>;
}

export function displayName(profile: AccountProfile | null | undefined): string {
  if (!profile) return "";
  if (profile.agentName) return profile.agentName;
  return profile.userInfoId ? `Agent${profile.userInfoId}` : "";
}

const kMenuGap = 6;

function PersonGlyph() {
  return (
    <svg width={20} height={20} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true" focusable="false">
      <circle cx="12" cy="8" r="4" />
      <path d="M4 21a8 8 0 0 1 16 0" />
    </svg>
  );
}

// The agent's picture when one of the service's hosts serves it, else the avatar
// generated from the user id, the name or the product.
export function ProfilePicture({ profile, name, size = 28 }: { profile: AccountProfile | null | undefined; name: string; size?: number }) {
  const [broken, setBroken] = useState(false);
  const picture = imageSource(profile?.agentAvatar);
  if (picture.kind === "own" && !broken) {
    return <img className="account__avatar" src={picture.url} alt="" width={size} height={size} onError={() => setBroken(true)} />;
  }
  return <Avatar className="account__avatar" size={size} name={profile?.userInfoId || name || "kestrelon"} />;
}

export function AccountMenu({ profile = null, fetching = false, fetchProfile, session = sessionStore, openUrl = pagePlatform.openUrl }: AccountMenuProps) {
  const { t } = useI18n();
  const signedIn = useSession((s) => s.snapshot?.has_session === true, session);
  const [open, setOpen] = useState(false);
  const [help, setHelp] = useState(false);
  const [loggingOut, setLoggingOut] = useState(false);
  const [place, setPlace] = useState({ left: 0, bottom: 0 });
  const row = useRef<HTMLButtonElement | null>(null);
  const menu = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    if (signedIn) fetchProfile?.();
  }, [signedIn, fetchProfile]);

  useLayoutEffect(() => {
    if (!open) return;
    const position = () => {
      const rect = row.current?.getBoundingClientRect();
      if (rect) setPlace({ left: rect.left, bottom: window.innerHeight - rect.top + kMenuGap });
    };
    position();
    const onDown = (event: MouseEvent) => {
      const target = event.target;
      if (target instanceof Node && !menu.current?.contains(target) && !row.current?.contains(target)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    window.addEventListener("resize", position);
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("resize", position);
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const name = displayName(profile);
  const label = name || t("sidebar.account");
  const placeholder = signedIn && fetching && !profile;

  const clickRow = () => {
    if (!signedIn) {
      void session.getState().reSso();
      return;
    }
    setHelp(false);
    setOpen((was) => !was);
  };
  const closeThen = (action: () => void) => () => {
    setOpen(false);
    action();
  };
  const visit = (url: string) => closeThen(() => void openUrl(url).catch((e: unknown) => console.warn("[account] openUrl failed", e)));
  const logOut = async () => {
    setLoggingOut(true);
    try {
      await session.getState().clearAuth();
      setOpen(false);
    } catch (error) {
      console.debug("log out failed:", error);
    } finally {
      setLoggingOut(false);
    }
  };

  return (
    <div className="account">
      <button ref={row} type="button" className="account__row" disabled={placeholder} aria-expanded={signedIn ? open : undefined} onClick={clickRow}>
        {placeholder ? (
          <>
            <span className="skeleton__line account__avatar" />
            <span className="skeleton__line account__bar" />
          </>
        ) : signedIn ? (
          <>
            {profile || name ? <ProfilePicture profile={profile} name={name} /> : <PersonGlyph />}
            <span className="account__label">{label}</span>
            {profile?.isGuest && <span className="badge badge--neutral">{t("sidebar.guest")}</span>}
          </>
        ) : (
          <>
            <PersonGlyph />
            <span className="account__label">{t("sidebar.logIn")}</span>
          </>
        )}
      </button>
      {open && (
        <div ref={menu} className="account__menu" role="menu" style={{ left: place.left, bottom: place.bottom }}>
          <div className="account__menu-head">
            <ProfilePicture profile={profile} name={name} />
            <span>{label}</span>
          </div>
          <hr />
          <button type="button" role="menuitem" onClick={closeThen(openPricingModal)}>
            {t("sidebar.upgrade")}
          </button>
          <button type="button" role="menuitem" onClick={closeThen(() => referralDialogStore.getState().open())}>
            {t("sidebar.referral")}
          </button>
          <button type="button" role="menuitem" onClick={closeThen(() => settingsPanelStore.getState().open("profile"))}>
            {t("sidebar.profile")}
          </button>
          <button type="button" role="menuitem" onClick={closeThen(() => settingsPanelStore.getState().open("general"))}>
            {t("nav.settings")}
          </button>
          <hr />
          <div className="account__help" onMouseLeave={() => setHelp(false)}>
            <button type="button" role="menuitem" aria-expanded={help} onClick={() => setHelp((was) => !was)} onMouseEnter={() => setHelp(true)}>
              {t("sidebar.getHelp")} ›
            </button>
            {help && (
              <div className="account__submenu" role="menu">
                <button type="button" role="menuitem" onClick={visit(kHelpLinks.chatWithUs)}>
                  {t("sidebar.chatWithUs")}
                </button>
                <button type="button" role="menuitem" onClick={visit(kHelpLinks.releaseNotes)}>
                  {t("sidebar.releaseNotes")}
                </button>
                <button type="button" role="menuitem" onClick={visit(kHelpLinks.downloadApp)}>
                  {t("sidebar.downloadApp")}
                </button>
                <button type="button" role="menuitem" onClick={visit(kHelpLinks.terms)}>
                  {t("account.terms")}
                </button>
                <button type="button" role="menuitem" onClick={visit(kHelpLinks.privacy)}>
                  {t("account.privacy")}
                </button>
                <hr />
                <button type="button" role="menuitem" onClick={visit(kHelpLinks.reportBug)}>
                  {t("sidebar.reportBug")}
                </button>
              </div>
            )}
          </div>
          <button type="button" role="menuitem" disabled={loggingOut} onClick={() => void logOut()}>
            {loggingOut ? t("account.loggingOut") : t("account.logout")}
          </button>
        </div>
      )}
    </div>
  );
}
