import type { ReactNode } from "react";

import { useI18n } from "../i18n";
import { Button } from "../ui/primitives";
import { kAccountPageUrl } from "./account_site";
import { channelRecord, larkName, larkRegionKey, statusLook, textOf, type ChannelId, type ChannelReply } from "./channels";

export interface ChannelRowProps {
  reply: ChannelReply;
  openPage: (url: string) => void;
}

function StatusPill({ channel, status }: { channel: ChannelId; status: unknown }) {
  const { t } = useI18n();
  const look = statusLook(channel, status);
  const className = ["account-status-pill", look.colour && `account-status-pill--${look.colour}`].filter(Boolean).join(" ");
  return <span className={className}>{look.labelKey ? t(look.labelKey) : ""}</span>;
}

interface RowFrameProps {
  channel: ChannelId;
  title: string;
  reply: ChannelReply;
  openPage: (url: string) => void;
  subtitleKey: string;
  line: (record: Record<string, unknown>) => ReactNode;
}

// The three forms of a channel row: unknown (title only), connected, not connected.
function ChannelRow({ channel, title, reply, openPage, subtitleKey, line }: RowFrameProps) {
  const { t } = useI18n();
  const record = channelRecord(reply);
  const errorMessage = record?.status === "error" ? textOf(record.error_message) : "";
  return (
    <div className="channel-row" data-channel={channel}>
      <div className="channel-row__text">
        <span className="channel-row__title">{title}</span>
        {reply !== null && !record && <span className="prefs__hint">{t(subtitleKey)}</span>}
        {record && <span className="channel-row__line">{line(record)}</span>}
        {errorMessage && <span className="channel-row__error">{errorMessage}</span>}
      </div>
      {reply !== null && (
        <Button size="sm" onClick={() => openPage(kAccountPageUrl)}>
          {t(record ? "account.connect.manage" : "account.connect")}
        </Button>
      )}
    </div>
  );
}

export function TelegramChannelRow({ reply, openPage }: ChannelRowProps) {
  const { t } = useI18n();
  return (
    <ChannelRow
      channel="tg"
      title={t("account.telegram.title")}
      reply={reply}
      openPage={openPage}
      subtitleKey="account.telegram.subtitleShort"
      line={(bot) => {
        const code = bot.status === "pending" ? textOf(bot.verify_code) : "";
        return (
          <>
            @{textOf(bot.bot_username)} <StatusPill channel="tg" status={bot.status} />
            {code && (
              <span className="channel-row__code">
                {t("account.telegram.codeHint")}: <code>{code}</code>
              </span>
            )}
          </>
        );
      }}
    />
  );
}

export function WechatChannelRow({ reply, openPage }: ChannelRowProps) {
  const { t } = useI18n();
  return (
    <ChannelRow
      channel="wechat"
      title={t("account.wechat.title")}
      reply={reply}
      openPage={openPage}
      subtitleKey="account.wechat.subtitleShort"
      line={(connection) => {
        const connected = connection.status === "active" || connection.status === "running";
        const look = statusLook("wechat", connection.status);
        const state = connected ? t("account.wechat.connected") : look.labelKey ? t(look.labelKey) : "";
        return (
          <>
            <span className={look.colour ? `channel-row__state--${look.colour}` : undefined}>{state}</span>{" "}
            <StatusPill channel="wechat" status={connection.status} />
          </>
        );
      }}
    />
  );
}

export function LarkChannelRow({ reply, openPage }: ChannelRowProps) {
  const { t } = useI18n();
  const region = larkRegionKey(channelRecord(reply)?.domain);
  const title = region ? `${t("account.feishu.title")} ${t(region)}` : t("account.feishu.title");
  return (
    <ChannelRow
      channel="feishu"
      title={title}
      reply={reply}
      openPage={openPage}
      subtitleKey="account.feishu.subtitleShort"
      line={(app) => (
        <>
          {larkName(app)} <StatusPill channel="feishu" status={app.status} />
        </>
      )}
    />
  );
}
