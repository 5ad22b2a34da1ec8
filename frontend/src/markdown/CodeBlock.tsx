import { useEffect, useRef, useState } from "react";

import { useI18n } from "../i18n";
import { pageClipboard } from "../ui/page_clipboard";
import type { ClipboardService } from "../ui/clipboard";

export const kCopiedMs = 1500;

export interface CodeBlockProps {
  code: string;
  language: string | null;
  clipboard?: Pick<ClipboardService, "writeText">;
}

// The lines of a block; a final line break makes no extra line, and an empty block
// still shows one empty line.
export function codeLines(code: string): string[] {
  const body = code.endsWith("\n") ? code.slice(0, -1) : code;
  return body.split("\n");
}

export function CodeBlock({ code, language, clipboard = pageClipboard }: CodeBlockProps) {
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
          {codeLines(code).map((line, i) => (
            <span className="md-code__line" key={i}>
              <span className="md-code__number" aria-hidden="true">
                {i + 1}
              </span>
              <span className="md-code__text">{line}</span>
              {"\n"}
            </span>
          ))}
        </code>
      </pre>
    </div>
  );
}
