import { useI18n } from "../i18n";

// Where a screen that is not in this version will go: names it and says so plainly, with
// no made-up data. The notice is a fixed label: the text tables carry only the texts of
// built screens.
export const kNotAvailableNotice = "Not available in this version.";

export function PlaceholderPane({ nameKey, className }: { nameKey: string; className?: string }) {
  const { t } = useI18n();
  return (
    <div className={["placeholder", className].filter(Boolean).join(" ")} data-placeholder={nameKey}>
      <h2>{t(nameKey)}</h2>
      <p>{kNotAvailableNotice}</p>
    </div>
  );
}
