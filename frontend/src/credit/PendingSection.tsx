import type { ReactNode } from "react";

import { useI18n } from "../i18n";

// The "Recent Pending" list above a top-up form; nothing while it is empty.
export function PendingSection({ children, count }: { children: ReactNode; count: number }) {
  const { t } = useI18n();
  if (count === 0) return null;
  return (
    <section className="credit-pending">
      <h3>{t("credit.recentPending")}</h3>
      <ul>{children}</ul>
    </section>
  );
}
