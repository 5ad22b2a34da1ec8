import { useI18n } from "../../i18n";
import { CloseIcon } from "../../ui/icons";

const kSections = ["byok", "chatgpt", "grok"] as const;

// Explains how to bring one's own key or connect an account; the keys themselves are
// asked for by the agent through an environment request.
export function ByokGuideDialog({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  return (
    <div
      className="modal-backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="modal byok-guide" role="dialog" aria-modal="true" aria-labelledby="byok-guide-title">
        <div className="modal__header">
          <h2 id="byok-guide-title">{t("byok.guide.title")}</h2>
          <button type="button" className="btn btn--ghost btn--icon" aria-label={t("account.close")} title={t("account.close")} onClick={onClose}>
            <CloseIcon />
          </button>
        </div>
        <div className="byok-guide__body">
          {kSections.map((section, index) => (
            <section key={section}>
              {index > 0 && <hr />}
              <h3>{t(`byok.guide.${section}Heading`)}</h3>
              <p>{t(`byok.guide.${section}Intro`)}</p>
              <pre>
                <code>{`"${t(`byok.guide.${section}Example`)}"`}</code>
              </pre>
              <p>{t(`byok.guide.${section}Followup`)}</p>
            </section>
          ))}
          <p className="byok-guide__note">{t("byok.guide.secureNote")}</p>
        </div>
      </div>
    </div>
  );
}
