import { useEffect, useRef, useState } from "react";

import { useI18n } from "../i18n";
import { displayName, ProfilePicture } from "../threads/AccountMenu";
import { pageClipboard } from "../ui/page_clipboard";
import { withTextAreaFallback } from "../ui/text_area_copy";
import type { ClipboardService } from "../ui/clipboard";
import { CheckIcon, CopyIcon } from "../ui/icons";
import { Badge, Button, Skeleton } from "../ui/primitives";
import { kAccountPageUrl } from "./account_site";
import type { ChannelReplies } from "./channels";
import { LarkChannelRow, TelegramChannelRow, WechatChannelRow } from "./ChannelRows";
import { vibeLine } from "./profile";
import type { ProfileStore } from "./profile_store";
import { ProfileGate } from "./ProfileGate";

export const kCopiedMs = 1500;

export interface ProfileSectionProps {
  profiles?: ProfileStore | undefined;
  channels: ChannelReplies;
  openPage: (url: string) => void;
  clipboard?: ClipboardService | undefined;
}

export function ProfileSection({ profiles, channels, openPage, clipboard = pageClipboard }: ProfileSectionProps) {
  const { t } = useI18n();
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const copy = async (text: string) => {
    const result = await withTextAreaFallback(clipboard).writeText(text);
    if (!result.ok) return;
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), kCopiedMs);
  };

  const skeleton = (
    <div className="profile-block" aria-busy="true">
      <span className="skeleton__line account__avatar" />
      <Skeleton lines={2} />
      <Skeleton lines={3} />
    </div>
  );

  return (
    <ProfileGate profiles={profiles} skeleton={skeleton}>
      {(profile) => {
        const name = displayName(profile);
        const vibe = vibeLine(profile);
        const userId = typeof profile.userInfoId === "string" && profile.userInfoId !== "" ? profile.userInfoId : null;
        return (
          <div className="prefs profile-section">
            <div className="profile-block">
              <ProfilePicture profile={profile} name={name} size={48} />
              <div className="prefs__text">
                <span className="profile-block__name">
                  {name || t("account.identityUnknown")}
                  {profile.isGuest && <Badge tone="warning">{t("account.guest")}</Badge>}
                </span>
                {vibe && <span className="prefs__hint">{vibe}</span>}
              </div>
              <Button size="sm" variant="ghost" title={t("account.viewOnWeb")} aria-label={t("account.viewOnWeb")} onClick={() => openPage(kAccountPageUrl)}>
                ↗
              </Button>
            </div>
            {userId && (
              <div className="prefs__row" data-field="userId">
                <span className="prefs__label">{t("account.userId")}</span>
                <span className="profile-section__value">
                  <code>{userId}</code>
                  <Button
                    size="icon"
                    variant="ghost"
                    title={t(copied ? "account.copied" : "account.copy")}
                    aria-label={t(copied ? "account.copied" : "account.copy")}
                    onClick={() => void copy(userId)}
                  >
                    {copied ? <CheckIcon /> : <CopyIcon />}
                  </Button>
                </span>
              </div>
            )}
            <hr />
            <TelegramChannelRow reply={channels.tg} openPage={openPage} />
            <hr />
            <WechatChannelRow reply={channels.wechat} openPage={openPage} />
            <hr />
            <LarkChannelRow reply={channels.feishu} openPage={openPage} />
          </div>
        );
      }}
    </ProfileGate>
  );
}
