import { useState, type ReactNode } from "react";

import { ByokGuideDialog } from "../chat/model/ByokGuideDialog";
import { CreditBadge } from "../credit/CreditBadge";
import { useI18n } from "../i18n";
import { UpdatesMenu } from "../updates/UpdatesMenu";
import { KeyIcon } from "../ui/icons";

// The main layout's header actions, left to right: the bring-your-own-key guide, the
// balance and the updates control. The badge and the updates control can be swapped for
// tests, which then need no backend.
export function HeaderActions({ badge = <CreditBadge />, updates = <UpdatesMenu /> }: { badge?: ReactNode; updates?: ReactNode }) {
  const { t } = useI18n();
  const [guideOpen, setGuideOpen] = useState(false);
  return (
    <>
      <button
        type="button"
        className="app__header-action"
        title={t("byok.guide.cta")}
        aria-label={t("byok.guide.cta")}
        data-onboarding="byok-byos"
        onClick={() => setGuideOpen(true)}
      >
        <KeyIcon />
      </button>
      {badge}
      {updates}
      {guideOpen && <ByokGuideDialog onClose={() => setGuideOpen(false)} />}
    </>
  );
}
