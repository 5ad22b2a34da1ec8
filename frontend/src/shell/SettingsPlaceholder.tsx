import { useI18n } from "../i18n";
import { CloseIcon } from "../ui/icons";
import { Button } from "../ui/primitives";
import { PlaceholderPane } from "./PlaceholderPane";
import { settingsPanelStore, useSettingsPanel, type SettingsPanelStore } from "./settings_panel_store";

// Opens where the settings will, so the shortcut and the menus have somewhere to go.
export function SettingsPlaceholder({ store = settingsPanelStore }: { store?: SettingsPanelStore }) {
  const { t } = useI18n();
  const section = useSettingsPanel((s) => s.section, store);
  const close = useSettingsPanel((s) => s.close, store);
  if (section === null) return null;
  return (
    <div
      className="modal-backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div className="modal settings-placeholder" role="dialog" aria-modal="true" aria-labelledby="settings-title" data-section={section}>
        <header className="modal__header">
          <h2 id="settings-title">{t("settings.title")}</h2>
          <Button variant="ghost" size="icon" aria-label={t("account.close")} title={t("account.close")} onClick={close}>
            <CloseIcon />
          </Button>
        </header>
        <PlaceholderPane nameKey="settings.title" />
      </div>
    </div>
  );
}
