import { useEffect, useState } from "react";

import { dateLocale, useI18n } from "../i18n";
import { calendarDate, relativeTime } from "./format";

export const kRelativeRefreshMs = 30_000;

export function RelativeTimeLabel({ at }: { at: number }) {
  const { t, locale } = useI18n();
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), kRelativeRefreshMs);
    return () => clearInterval(timer);
  }, []);
  const { key, n } = relativeTime(at, now);
  const date = calendarDate(at);
  return (
    <time className="msg-time" dateTime={date?.toISOString()} title={date?.toLocaleString(dateLocale(locale))}>
      {t(key, { n })}
    </time>
  );
}
