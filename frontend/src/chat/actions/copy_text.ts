import type { ClipboardService } from "../../ui/clipboard";

// What a copy button copies: the reply as it is drawn (no Markdown markup) when the
// drawn element is at hand and holds the whole reply, else the raw content (a reply cut
// to the page's bounds is copied whole).
export function textToCopy(content: string, drawn: HTMLElement | null | undefined): string {
  if (drawn && drawn.querySelector("[data-md-cut]") === null) {
    const text = drawn.innerText || drawn.textContent || "";
    if (text.trim() !== "") return text;
  }
  return content;
}

// true when the system clipboard took the text.
export async function copyToClipboard(clipboard: ClipboardService, text: string): Promise<boolean> {
  try {
    return (await clipboard.writeText(text)).ok;
  } catch {
    return false;
  }
}
