import { useState } from "react";

import { formatCliError } from "../backend/errors";
import { useI18n } from "../i18n";
import { sessionStore } from "../session/session";
import type { SessionStore } from "../session/session_store";
import { toastQueue as pageToasts, type ToastQueue } from "../ui/toast_queue";

export interface LogOutButtonProps {
  // Called before the sign-out starts, so the sign-in card is not hidden behind it.
  onStart: () => void;
  session?: SessionStore | undefined;
  toasts?: ToastQueue | undefined;
  className: string;
}

// Signs the user out. A sign-out the backend refuses leaves the user signed in; the
// toast says why, and the button can be pressed again.
export function LogOutButton({ onStart, session = sessionStore, toasts = pageToasts, className }: LogOutButtonProps) {
  const { t } = useI18n();
  const [busy, setBusy] = useState(false);

  const logOut = async () => {
    if (busy) return;
    setBusy(true);
    onStart();
    try {
      await session.getState().clearAuth();
    } catch (error) {
      toasts.getState().push({ title: t("account.logout"), description: formatCliError(error), status: "error" });
    } finally {
      setBusy(false);
    }
  };

  return (
    <button type="button" className={className} disabled={busy} onClick={() => void logOut()}>
      {busy ? t("account.loggingOut") : t("account.logout")}
    </button>
  );
}
