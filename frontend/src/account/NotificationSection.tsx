import { useState } from "react";

import { useI18n } from "../i18n";
import { Skeleton } from "../ui/primitives";
import { channelBound, type ChannelId, type ChannelReplies } from "./channels";
import { profileStore, type ProfileStore } from "./profile_store";
import { ProfileGate } from "./ProfileGate";
import { liveSettingsDeps, type AgentSettingsUpdate } from "./settings_deps";
import { Switch } from "./Switch";

const kRows: readonly { channel: ChannelId; labelKey: string; field: string; settingsKey: string; hintKey: string }[] = [
  { channel: "tg", labelKey: "account.field.tgPush", field: "tgPushMuted", settingsKey: "tg_push_muted", hintKey: "account.notifications.noBotLinked" },
  { channel: "wechat", labelKey: "account.field.wechatPush", field: "wechatPushMuted", settingsKey: "wechat_push_muted", hintKey: "account.notifications.notConnected" },
  { channel: "feishu", labelKey: "account.field.feishuPush", field: "feishuPushMuted", settingsKey: "feishu_push_muted", hintKey: "account.notifications.notConnected" },
];

export interface NotificationSectionProps {
  profiles?: ProfileStore | undefined;
  channels: ChannelReplies;
  update?: AgentSettingsUpdate | undefined;
}

// A push switch follows the profile: a change is sent, then the profile is read again,
// so the switch never shows a state the service has not taken.
export function NotificationSection({ profiles = profileStore, channels, update = liveSettingsDeps.updateAgentSettings }: NotificationSectionProps) {
  const { t } = useI18n();
  const [saving, setSaving] = useState<ChannelId | null>(null);

  const flip = async (settingsKey: string, channel: ChannelId, on: boolean) => {
    if (saving !== null) return;
    setSaving(channel);
    try {
      await update({ [settingsKey]: on });
      await profiles.getState().fetchProfile(true);
    } catch (error) {
      console.warn("[notif] toggle failed", error);
    } finally {
      setSaving(null);
    }
  };

  return (
    <ProfileGate profiles={profiles} skeleton={<Skeleton lines={3} />}>
      {(profile) => (
        <div className="prefs">
          {kRows.map((row, i) => {
            const bound = channelBound(channels[row.channel]);
            const on = profile[row.field] !== true && bound !== false;
            return (
              <div key={row.channel}>
                {i > 0 && <hr />}
                <div className="prefs__row" data-channel={row.channel} data-disabled={bound === false || undefined}>
                  <div className="prefs__text">
                    <span className="prefs__label">{t(row.labelKey)}</span>
                    {bound === false && <span className="prefs__hint">{t(row.hintKey)}</span>}
                  </div>
                  <Switch
                    label={t(row.labelKey)}
                    checked={on}
                    disabled={bound === false}
                    busy={saving === row.channel}
                    onToggle={() => void flip(row.settingsKey, row.channel, on)}
                  />
                </div>
              </div>
            );
          })}
        </div>
      )}
    </ProfileGate>
  );
}
