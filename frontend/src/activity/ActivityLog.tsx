import { memo, useCallback, useEffect, useRef, useState } from "react";

import { useCopied } from "../chat/actions/useCopied";
import { commands, type BackendCommands } from "../backend/commands";
import { formatCliError } from "../backend/errors";
import { reportAppError } from "../backend/events";
import { useI18n } from "../i18n";
import type { ClipboardService } from "../ui/clipboard";
import { CheckIcon, CopyIcon } from "../ui/icons";
import { pageClipboard } from "../ui/page_clipboard";
import { ChevronIcon } from "../ui/panel_icons";
import { Button } from "../ui/primitives";
import { copyText, formatEntryTime, splitEntries, toEntries, type ActivityEntry } from "./activity_entries";
import "./activity.css";

export const kActivityPollMs = 3000;
export const kActivityMaxLines = 400;
const kCopiedMarkMs = 1200;

export type ActivityApi = Pick<BackendCommands, "agentShellLogEvents" | "agentShellLogClear">;

export interface ActivityLogProps {
  api?: ActivityApi;
  clipboard?: ClipboardService;
  now?: () => number;
}

// The bridge's live record of the agent's work on this machine, newest first, with the
// connection's upkeep folded into one bar. Read on opening and every 3 s while shown; a
// failed read keeps what is shown and says so above the list.
export function ActivityLog({ api = commands, clipboard = pageClipboard, now = Date.now }: ActivityLogProps) {
  const { t } = useI18n();
  const [entries, setEntries] = useState<ActivityEntry[]>([]);
  const [readError, setReadError] = useState<unknown>(null);
  const [linksOpen, setLinksOpen] = useState(false);
  const firstSeen = useRef(new Map<string, number>());
  const live = useRef(true);

  const read = useCallback(async () => {
    try {
      const events = await api.agentShellLogEvents({ maxLines: kActivityMaxLines });
      if (!live.current) return;
      setEntries(toEntries(Array.isArray(events) ? events : [], firstSeen.current, now()));
      setReadError(null);
    } catch (error) {
      if (live.current) setReadError(error);
    }
  }, [api, now]);

  useEffect(() => {
    live.current = true;
    const first = setTimeout(() => void read(), 0);
    const poll = setInterval(() => void read(), kActivityPollMs);
    return () => {
      live.current = false;
      clearTimeout(first);
      clearInterval(poll);
    };
  }, [read]);

  const clear = async () => {
    await api.agentShellLogClear();
    firstSeen.current.clear();
    setEntries([]);
    await read();
  };

  const { links, operations } = splitEntries(entries);
  const lastLink = links[links.length - 1];
  return (
    <section className="activity" aria-labelledby="activity-title">
      <div className="activity__head">
        <h3 id="activity-title" className="activity__title">
          {`${t("shell.log")} - ${t("shell.log.activity")}`}
        </h3>
        <Button variant="ghost" size="sm" onClick={() => void clear().catch(reportAppError)}>
          {t("shell.log.clear")}
        </Button>
      </div>
      {readError !== null && (
        <p className="activity__error" role="alert">
          {formatCliError(readError)}
        </p>
      )}
      {links.length > 0 && (
        <div className="activity__links">
          <button type="button" className="activity__links-bar" aria-expanded={linksOpen} onClick={() => setLinksOpen((open) => !open)}>
            <span className="activity__dot" aria-hidden="true" />
            <span aria-hidden="true">↑</span>
            <span className="activity__links-text">
              {t("shell.log.linkSummary", { n: String(links.length) })}
              {lastLink !== undefined && ` · ${lastLink.summary}`}
            </span>
            <ChevronIcon open={linksOpen} />
          </button>
          {linksOpen && (
            <ul className="activity__link-list">
              {[...links].reverse().map((entry) => (
                <li key={entry.key} className="activity__link">
                  <time className="activity__time">{formatEntryTime(entry.at)}</time>
                  <span>{entry.summary}</span>
                  {entry.body.length > 0 && <code>{entry.body.join(" ")}</code>}
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
      {entries.length === 0 ? (
        <p className="activity__empty">{t("shell.logEmpty")}</p>
      ) : operations.length === 0 ? (
        <p className="activity__empty">{t("shell.log.noActivity")}</p>
      ) : (
        <ul className="activity__list">
          {operations.map((entry) => (
            <ActivityRow key={entry.key} entry={entry} clipboard={clipboard} />
          ))}
        </ul>
      )}
    </section>
  );
}

const ActivityRow = memo(function ActivityRow({ entry, clipboard }: { entry: ActivityEntry; clipboard: ClipboardService }) {
  const { t } = useI18n();
  const [bodyOpen, setBodyOpen] = useState(false);
  const [copied, markCopied] = useCopied(kCopiedMarkMs);
  const copy = async () => {
    const result = await clipboard.writeText(copyText(entry));
    if (result.ok) markCopied();
  };
  return (
    <li className="activity__row" data-kind={entry.kind} data-op={entry.op}>
      <div className="activity__line">
        <time className="activity__time">{formatEntryTime(entry.at)}</time>
        <span className="activity__summary" title={entry.summary}>
          {entry.summary}
        </span>
        {entry.op === "exec" && (
          <Button variant="ghost" size="icon" title="Copy" aria-label="Copy" className={copied ? "is-ok" : undefined} onClick={() => void copy()}>
            {copied ? <CheckIcon /> : <CopyIcon />}
          </Button>
        )}
        {entry.body.length > 0 && (
          <Button
            variant="ghost"
            size="icon"
            aria-expanded={bodyOpen}
            aria-label={t("shell.log.output")}
            onClick={() => setBodyOpen((open) => !open)}
          >
            <ChevronIcon open={bodyOpen} />
          </Button>
        )}
      </div>
      {bodyOpen && <pre className="activity__body">{entry.body.join("\n")}</pre>}
    </li>
  );
});
