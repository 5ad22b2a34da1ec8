import { useCallback, useEffect, useRef, useState } from "react";

import { formatError } from "../backend/errors";
import { useI18n } from "../i18n";
import { Button } from "../ui/primitives";

export interface PolicyViewState<V> {
  view: V | null;
  error: string | null;
  // Reads again; a failure keeps the view already shown and only sets the error.
  reload(): Promise<void>;
}

// A screen's data: read after a 0 ms timer when the pane opens and again after each
// change it makes. The later read wins; an answer after the screen went is dropped.
export function usePolicyView<V>(read: () => Promise<V>): PolicyViewState<V> {
  const [view, setView] = useState<V | null>(null);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);

  const reload = useCallback(async () => {
    try {
      const next = await read();
      if (!mounted.current) return;
      setView(next);
      setError(null);
    } catch (failure) {
      if (mounted.current) setError(formatError(failure));
    }
  }, [read]);

  useEffect(() => {
    mounted.current = true;
    const timer = setTimeout(() => void reload(), 0);
    return () => {
      mounted.current = false;
      clearTimeout(timer);
    };
  }, [reload]);

  return { view, error, reload };
}

export function PolicyLoadError({ error, onRetry }: { error: string; onRetry: () => Promise<void> }) {
  const { t } = useI18n();
  return (
    <div className="policy__load-error" role="alert">
      <span>{t("policy.loadFailed", { error })}</span>
      <Button size="sm" onClick={() => void onRetry()}>
        {t("error.retry")}
      </Button>
    </div>
  );
}
