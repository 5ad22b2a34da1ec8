import { useCallback, useMemo, useState } from "react";

import type { WorkspaceFileRef } from "../backend/records";
import type { Draft, Quote } from "./compose";

export interface DraftApi {
  draft: Draft;
  setInput(input: string): void;
  // Uploads and pastes finish in any order; each appends its own results.
  append(images: readonly string[], files: readonly WorkspaceFileRef[]): void;
  addQuote(quote: Quote): void;
  removeImage(index: number): void;
  removeFile(index: number): void;
  removeQuote(id: string): void;
  clear(): void;
}

const empty: Draft = { input: "", images: [], files: [], quotes: [] };

// What is typed and attached but not sent; it lives as long as its conversation's
// controller.
export function useDraft(): DraftApi {
  const [draft, setDraft] = useState<Draft>(empty);
  const setInput = useCallback((input: string) => setDraft((d) => ({ ...d, input })), []);
  const append = useCallback((images: readonly string[], files: readonly WorkspaceFileRef[]) => {
    if (images.length === 0 && files.length === 0) return;
    setDraft((d) => ({ ...d, images: [...d.images, ...images], files: [...d.files, ...files] }));
  }, []);
  const addQuote = useCallback((quote: Quote) => setDraft((d) => ({ ...d, quotes: [...d.quotes, quote] })), []);
  const removeImage = useCallback((index: number) => setDraft((d) => ({ ...d, images: d.images.filter((_, i) => i !== index) })), []);
  const removeFile = useCallback((index: number) => setDraft((d) => ({ ...d, files: d.files.filter((_, i) => i !== index) })), []);
  const removeQuote = useCallback((id: string) => setDraft((d) => ({ ...d, quotes: d.quotes.filter((q) => q.id !== id) })), []);
  const clear = useCallback(() => setDraft(empty), []);
  return useMemo(
    () => ({ draft, setInput, append, addQuote, removeImage, removeFile, removeQuote, clear }),
    [draft, setInput, append, addQuote, removeImage, removeFile, removeQuote, clear],
  );
}
