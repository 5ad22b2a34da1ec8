import { useEffect, useState } from "react";

import { dateLocale, useI18n } from "../i18n";
import { relativeTime } from "./format";

export const kRelativeRefreshMs = 30_000;

export function RelativeTimeLabel({ at }: { at: number }) {
  const { t, locale } = useI18n();
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), kRelativeRefreshMs);
    return () => clearInterval(timer);
  }, []);
  const { key, n } = relativeTime(at, now);
  return (
    <time className="msg-time" dateTime={new Date(at).toISOString()} title={new Date(at).toLocaleString(dateLocale(locale))}>
      {t(key, { n })}
    </time>
  );
}
