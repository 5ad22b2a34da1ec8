// Text to and from the system clipboard. The web view's own clipboard interface can
// report success while nothing reaches the system, so writing goes through the backend
// first and the page's interface is only the fallback for a failed command.

export interface ClipboardWriteResult {
  ok: boolean;
  bytes: number;
  backend: string;
}

export interface ClipboardDeps {
  backendWrite(text: string): Promise<ClipboardWriteResult>;
  backendRead(): Promise<string>;
  pageClipboard(): Pick<Clipboard, "writeText"> | undefined;
}

export interface ClipboardService {
  writeText(text: string): Promise<ClipboardWriteResult>;
  readText(): Promise<string>;
}

export function createClipboard(deps: ClipboardDeps): ClipboardService {
  return {
    async writeText(text) {
      try {
        // An answer with ok false is the backend's verdict: trying again elsewhere could
        // claim a copy that did not happen.
        return await deps.backendWrite(text);
      } catch {
        const page = deps.pageClipboard();
        if (!page) return { ok: false, bytes: 0, backend: "none" };
        try {
          await page.writeText(text);
          return { ok: true, bytes: new TextEncoder().encode(text).length, backend: "navigator.clipboard" };
        } catch {
          return { ok: false, bytes: 0, backend: "none" };
        }
      }
    },

    async readText() {
      try {
        const text = await deps.backendRead();
        return typeof text === "string" ? text : "";
      } catch {
        return "";
      }
    },
  };
}

// A secret stays on the clipboard this long after it was copied.
export const kSecretClipboardMs = 60_000;

// Copies a secret (a private key, backup codes) and empties the clipboard after
// `clearAfterMs`, unless something else was copied meanwhile: the clipboard then holds
// the user's newer copy, which is left alone. The timer is the page's, not a screen's,
// so closing the dialog that copied does not leave the secret behind.
export async function copySecret(
  clipboard: ClipboardService,
  secret: string,
  clearAfterMs: number = kSecretClipboardMs,
): Promise<ClipboardWriteResult> {
  const result = await clipboard.writeText(secret);
  if (result.ok) {
    setTimeout(() => {
      void clipboard.readText().then((now) => {
        if (now === secret) return clipboard.writeText("");
        return undefined;
      });
    }, clearAfterMs);
  }
  return result;
}
