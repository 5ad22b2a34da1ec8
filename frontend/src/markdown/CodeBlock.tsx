import { memo, useEffect, useRef, useState } from "react";

import { useI18n } from "../i18n";
import { pageClipboard } from "../ui/page_clipboard";
import type { ClipboardService } from "../ui/clipboard";
import { lineGroups, linesText, type LineGroup, type LineGroups } from "./code_line_groups";

export { codeLines } from "./code_line_groups";

export const kCopiedMs = 1500;

export interface CodeBlockProps {
  code: string;
  // The text of its lines when it is at hand apart from `code`: `code` without the line
  // break that ends it. A block that grows as it streams passes it, so that drawing its
  // lines never reads the whole code joined anew.
  lines?: string;
  language: string | null;
  clipboard?: Pick<ClipboardService, "writeText">;
}

const CodeLineGroup = memo(function CodeLineGroup({ first, lines }: LineGroup) {
  return lines.map((line, i) => (
    <span className="md-code__line" key={i}>
      <span className="md-code__number" aria-hidden="true">
        {first + i + 1}
      </span>
      <span className="md-code__text">{line}</span>
      {"\n"}
    </span>
  ));
});

// The lines of a block that may be growing: as it grows, only its last lines are split
// and drawn again.
function useLineGroups(text: string): readonly LineGroup[] {
  const last = useRef<LineGroups | undefined>(undefined);
  last.current = lineGroups(text, last.current);
  return last.current.groups;
}

export function CodeBlock({ code, lines, language, clipboard = pageClipboard }: CodeBlockProps) {
  const { t } = useI18n();
  const [wrap, setWrap] = useState(true);
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = async () => {
    const result = await clipboard.writeText(code).catch(() => ({ ok: false }));
    if (!result.ok) return;
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), kCopiedMs);
  };

  const groups = useLineGroups(lines ?? linesText(code));
  const wrapLabel = wrap ? t("md.code.unwrap") : t("md.code.wrap");
  return (
    <div className="md-code" data-wrap={wrap || undefined}>
      <div className="md-code__bar">
        <span className="md-code__lang">{(language ?? t("md.code.code")).toLowerCase()}</span>
        <button type="button" className="md-code__button" title={wrapLabel} aria-pressed={wrap} onClick={() => setWrap((on) => !on)}>
          {wrapLabel}
        </button>
        <button type="button" className="md-code__button" onClick={() => void copy()}>
          {copied ? t("md.code.copied") : t("md.code.copy")}
        </button>
      </div>
      <pre className="md-code__body">
        <code>
          {groups.map((group) => (
            <CodeLineGroup key={group.first} first={group.first} lines={group.lines} />
          ))}
        </code>
      </pre>
    </div>
  );
}
