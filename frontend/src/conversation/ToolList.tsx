import { memo, useState, type ReactNode } from "react";

import { useI18n } from "../i18n";
import { BoundedPlainText } from "../markdown/BoundedPlainText";
import { copyToClipboard } from "../chat/actions/copy_text";
import { useCopied } from "../chat/actions/useCopied";
import { revealBidiControls } from "../ui/bidi";
import { ClockIcon, DocumentIcon, FolderGlyphIcon, PersonIcon, SearchIcon, WrenchIcon } from "../ui/glyph_icons";
import { CheckIcon, CopyIcon } from "../ui/icons";
import { pageClipboard } from "../ui/page_clipboard";
import { toastQueue } from "../ui/toast_queue";
import { coalesceToolCalls, groupToolCalls, kMaxToolRows, kToolRowsStep, summarizeOlder, type ToolRun } from "./tool_groups";
import { readToolCall, toolKind, toolOutputText, type ToolCallView, type ToolGlyph } from "./tool_kinds";

const kGlyphs: Readonly<Record<ToolGlyph, ReactNode>> = {
  terminal: "⌘",
  document: <DocumentIcon size={14} />,
  pencil: "✎",
  code: "</>",
  folder: <FolderGlyphIcon size={14} />,
  search: <SearchIcon size={14} />,
  open: "↗",
  person: <PersonIcon size={14} />,
  clock: <ClockIcon size={14} />,
  plus: "+",
  send: "➤",
  wrench: <WrenchIcon size={14} />,
};

const kStatusMark: Readonly<Record<string, string>> = { running: "↻", success: "✓", error: "⊗" };

const runKey = (call: ToolCallView) => {
  const kind = toolKind(call);
  return `${call.name}\u0000${kind.label}\u0000${kind.detail}`;
};

function ToolRow({ call, count }: { call: ToolCallView; count: number }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const [copied, markCopied] = useCopied();
  const kind = toolKind(call);
  const output = toolOutputText(call);
  const openable = kind.canOpen && output !== "";
  const copy = async () => {
    if (await copyToClipboard(pageClipboard, output)) {
      markCopied();
      toastQueue.getState().push({ title: t("chat.feedback.copied"), status: "success" });
    } else {
      toastQueue.getState().push({ title: t("chat.feedback.copyFailed"), status: "error" });
    }
  };
  return (
    <div className="tool" data-status={call.status}>
      <button type="button" className="tool__header" aria-expanded={openable ? open : undefined} onClick={() => openable && setOpen((o) => !o)}>
        <span className="tool__glyph" aria-hidden="true">
          {kGlyphs[kind.glyph]}
        </span>
        <span className="tool__label">{revealBidiControls(kind.label)}</span>
        {kind.detail !== "" && (
          <span className="tool__detail" title={revealBidiControls(kind.detail)}>
            {revealBidiControls(kind.detail)}
          </span>
        )}
        {count > 1 && <span className="tool__count">{t("chat.toolRepeated", { n: count })}</span>}
        <span className="tool__status" data-spinning={call.status === "running" ? "" : undefined}>
          {kStatusMark[call.status] ?? "○"}
        </span>
      </button>
      {open && openable && (
        <div className="tool__body">
          <BoundedPlainText className="tool__output" text={output} reveal />
          <button type="button" className="msg-action" aria-label={t("chat.feedback.copy")} onClick={() => void copy()}>
            {copied ? <CheckIcon size={14} /> : <CopyIcon size={14} />}
          </button>
        </div>
      )}
    </div>
  );
}

// Rows drawn a step at a time, with a button for the next step.
function StepRows({ runs }: { runs: readonly ToolRun[] }) {
  const { t } = useI18n();
  const [limit, setLimit] = useState(kToolRowsStep);
  const rest = runs.length - limit;
  return (
    <>
      {runs.slice(0, limit).map((run) => (
        <ToolRow key={run.call.id} call={run.call} count={run.count} />
      ))}
      {rest > 0 && (
        <button type="button" className="tools__header" onClick={() => setLimit((n) => n + kToolRowsStep)}>
          {t("chat.toolShowMore", { n: Math.min(rest, kToolRowsStep), left: rest })}
        </button>
      )}
    </>
  );
}

const countOf = (runs: readonly ToolRun[]) => runs.reduce((total, run) => total + run.count, 0);

// Memoised: a streaming reply re-renders its row for every event, mostly with the same calls.
export const ToolList = memo(function ToolList({ calls: raw }: { calls: readonly unknown[] }) {
  const { t } = useI18n();
  const [olderOpen, setOlderOpen] = useState(false);
  const [earlierOpen, setEarlierOpen] = useState(false);
  const calls = raw.map(readToolCall);
  const { visible, older } = groupToolCalls(calls);
  const summary = summarizeOlder(older);
  const runs = coalesceToolCalls(visible, runKey);
  const earlier = runs.slice(0, Math.max(0, runs.length - kMaxToolRows));
  const latest = runs.slice(earlier.length);
  return (
    <div className="tools">
      {older.length > 0 && (
        <button type="button" className="tools__header" aria-expanded={olderOpen} onClick={() => setOlderOpen((o) => !o)}>
          <span aria-hidden="true">{olderOpen ? "▾" : "▸"}</span>
          {t("chat.toolCallsCompleted", { n: summary.total })}
          {summary.tail === "mixed" && ` ${t("chat.toolSuccess", { n: summary.success })}, ${t("chat.toolFailed", { n: summary.failed })}`}
          {summary.tail === "failed" && ` ${t("chat.toolCallsFailed", { n: summary.failed })}`}
        </button>
      )}
      {olderOpen && <StepRows runs={coalesceToolCalls(older, runKey)} />}
      {earlier.length > 0 && (
        <button type="button" className="tools__header" aria-expanded={earlierOpen} onClick={() => setEarlierOpen((o) => !o)}>
          <span aria-hidden="true">{earlierOpen ? "▾" : "▸"}</span>
          {t("chat.toolCallsEarlier", { n: countOf(earlier) })}
        </button>
      )}
      {earlierOpen && <StepRows runs={earlier} />}
      {latest.map((run) => (
        <ToolRow key={run.call.id} call={run.call} count={run.count} />
      ))}
    </div>
  );
});
