import { useI18n } from "../i18n";
import { revealBidiControls } from "../ui/bidi";

// A picture of a host outside the service, in place of the picture: it names the host
// and, clicked, opens the picture as a link (in the link viewer, else the browser), so
// that the host learns of the reply only when the user asks for it. It is a link of the
// reply, routed as every other one; inside another link it is the one clicked.
export function OutsideImage({ url, host, alt: written }: { url: string; host: string; alt: string }) {
  const { t } = useI18n();
  const alt = revealBidiControls(written);
  const label = t("md.image.outside", { host });
  return (
    <a
      className="md-image-placeholder"
      href={url}
      data-image-host={host}
      title={url}
      aria-label={alt === "" ? label : `${label}: ${alt}`}
    >
      <span className="md-image-placeholder__host">{label}</span>
      {alt !== "" && <span className="md-image-placeholder__alt">{alt}</span>}
    </a>
  );
}
