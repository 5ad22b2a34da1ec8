import { isDark, kDarkQuery, type ThemeMode } from "./theme_mode";

type MediaSource = (query: string) => MediaQueryList;

const systemMedia: MediaSource = (query) => window.matchMedia(query);

// Puts the mode's markers on the root element. In "system" mode the dark class follows
// the system appearance until the returned function is called.
export function applyTheme(
  root: HTMLElement,
  mode: ThemeMode,
  media: MediaSource = systemMedia,
): () => void {
  root.setAttribute("data-theme", mode);
  if (mode !== "system") {
    root.classList.toggle("dark", isDark(mode, false));
    return () => {};
  }
  const query = media(kDarkQuery);
  const follow = () => root.classList.toggle("dark", query.matches);
  follow();
  query.addEventListener("change", follow);
  return () => query.removeEventListener("change", follow);
}
