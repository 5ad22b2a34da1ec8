import type { ClipboardService, ClipboardWriteResult } from "./clipboard";

// Copies `text` the old way: a hidden, read-only text area, selected and copied with
// the document's copy command. True when the command ran.
export function copyThroughTextArea(text: string, doc: Document = document): boolean {
  const area = doc.createElement("textarea");
  area.value = text;
  area.readOnly = true;
  area.setAttribute("aria-hidden", "true");
  area.style.position = "fixed";
  area.style.left = "-9999px";
  area.style.opacity = "0";
  doc.body.appendChild(area);
  try {
    area.select();
    return typeof doc.execCommand === "function" && doc.execCommand("copy");
  } catch {
    return false;
  } finally {
    area.remove();
  }
}

// A copy that falls back to the hidden text area when the clipboard refuses (or fails).
export function withTextAreaFallback(clipboard: Pick<ClipboardService, "writeText">, doc?: Document): Pick<ClipboardService, "writeText"> {
  return {
    async writeText(text): Promise<ClipboardWriteResult> {
      const result = await clipboard.writeText(text).catch(() => null);
      if (result?.ok) return result;
      if (copyThroughTextArea(text, doc)) return { ok: true, bytes: new TextEncoder().encode(text).length, backend: "execCommand" };
      return result ?? { ok: false, bytes: 0, backend: "none" };
    },
  };
}
