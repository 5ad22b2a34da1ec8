import { memo, useEffect, useRef, useState } from "react";

import { useI18n } from "../i18n";
import { holdsHiddenCharacters, revealHiddenCharacters } from "../ui/bidi";
import { pageClipboard } from "../ui/page_clipboard";
import { withTextAreaFallback } from "../ui/text_area_copy";
import type { ClipboardService } from "../ui/clipboard";
import { codeOfGroups, lineGroups, linesText, type LineGroup, type LineGroups } from "./code_line_groups";

export { codeLines } from "./code_line_groups";

export const kCopiedMs = 1500;

// A block is its code, or, while it streams in, its lines in groups: the groups that no
// longer change are kept as they are, so that as the block grows nothing reads its whole
// code anew.
export type CodeBlockProps = ({ code: string; groups?: undefined } | { code?: undefined; groups: readonly LineGroup[] }) & {
  language: string | null;
  clipboard?: Pick<ClipboardService, "writeText">;
};

const CodeLineGroup = memo(function CodeLineGroup({ first, lines }: LineGroup) {
  return lines.map((line, i) => (
    <span className="md-code__line" key={i}>
      <span className="md-code__number" aria-hidden="true">
        {first + i + 1}
      </span>
      <span className="md-code__text">{revealHiddenCharacters(line)}</span>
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

function CodeLines({ code }: { code: string }) {
  return useLineGroups(linesText(code)).map((group) => <CodeLineGroup key={group.first} first={group.first} lines={group.lines} />);
}

// Sealed groups no longer change: each is looked through once.
const groupHolds = new WeakMap<LineGroup, boolean>();
function holdsInGroup(group: LineGroup): boolean {
  let holds = groupHolds.get(group);
  if (holds === undefined) {
    holds = group.lines.some(holdsHiddenCharacters);
    groupHolds.set(group, holds);
  }
  return holds;
}

// A block shows its invisible and direction-changing characters as their code points,
// says that it holds them, and copies what it shows.
export function CodeBlock({ code, groups, language, clipboard = pageClipboard }: CodeBlockProps) {
  const { t } = useI18n();
  const [wrap, setWrap] = useState(true);
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = async () => {
    const shown = revealHiddenCharacters(code ?? codeOfGroups(groups));
    const result = await withTextAreaFallback(clipboard).writeText(shown);
    if (!result.ok) return;
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), kCopiedMs);
  };

  const holdsHidden = code !== undefined ? holdsHiddenCharacters(code) : groups.some(holdsInGroup);
  const wrapLabel = wrap ? t("md.code.unwrap") : t("md.code.wrap");
  return (
    <div className="md-code" data-wrap={wrap || undefined} data-hidden-characters={holdsHidden || undefined}>
      <div className="md-code__bar">
        <span className="md-code__lang">{revealHiddenCharacters((language ?? t("md.code.code")).toLowerCase())}</span>
        {holdsHidden && (
          <span className="md-code__warning" role="note">
            {t("md.code.hiddenCharacters")}
          </span>
        )}
        <button type="button" className="md-code__button" title={wrapLabel} aria-pressed={wrap} onClick={() => setWrap((on) => !on)}>
          {wrapLabel}
        </button>
        <button type="button" className="md-code__button" onClick={() => void copy()}>
          {copied ? t("md.code.copied") : t("md.code.copy")}
        </button>
      </div>
      <pre className="md-code__body">
        <code>
          {code !== undefined ? <CodeLines code={code} /> : groups.map((group) => <CodeLineGroup key={group.first} first={group.first} lines={group.lines} />)}
        </code>
      </pre>
    </div>
  );
}
