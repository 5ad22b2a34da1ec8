// The "Copy diagnostics" block: the backend's reading of the native window next to the
// values the page actually rendered, as Markdown to paste into an issue.

type Fields = Record<string, unknown>;

export const kDiagnosticCssVars = [
  "--chrome-inset-left",
  "--chrome-inset-top",
  "--traffic-lights-w",
  "--sidebar-topbar-height",
  "--app-header-height",
] as const;

function fieldsOf(value: unknown): Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Fields) : {};
}

const show = (value: unknown) => (value === undefined || value === null ? "" : String(value));

function rawLines(raw: Fields): string[] {
  const v = (key: string) => show(raw[key]);
  return [
    "raw FFI values (untransformed):",
    `  window_height:                 ${v("windowHeight")}`,
    `  close_frame:                   origin=(${v("closeOriginX")}, ${v("closeOriginY")}) size=(${v("closeWidth")}, ${v("closeHeight")})`,
    `  zoom_frame:                    origin=(${v("zoomOriginX")}, ${v("zoomOriginY")}) size=(${v("zoomWidth")}, ${v("zoomHeight")})`,
    `  superview isFlipped:           ${v("superviewIsFlipped")}`,
    `  superview bounds.origin:        (${v("superviewBoundsOriginX")}, ${v("superviewBoundsOriginY")})`,
    `  close in window (convertRect):  origin=(${v("closeInWindowOriginX")}, ${v("closeInWindowOriginY")})`,
    "",
    "candidate top formulas (pick the one that looks right visually):",
    `  flipped_bottom:                ${v("topFlippedBottom")}    (origin.y + height)`,
    `  flipped_top:                   ${v("topFlippedTop")}    (origin.y)`,
    `  nonflipped_bottom:             ${v("topNonflippedBottom")}    (window_height - origin.y)`,
    `  nonflipped_top:                ${v("topNonflippedTop")}    (window_height - origin.y - height)`,
    "",
  ];
}

// `css` reads one computed custom property of the root element.
export function formatUiDiagnostics(record: unknown, css: (name: string) => string): string {
  const d = fieldsOf(record);
  const inset = fieldsOf(d.chromeInset);
  const raw = inset.raw;
  const cssValue = (name: string) => css(name).trim() || "(unset)";
  const pad = (name: string) => `  ${`${name}:`.padEnd(26)}${cssValue(name)}`;
  return [
    "## Kestrelon Desktop — UI diagnostics",
    "",
    "```",
    `app:              ${show(d.appVersion)}`,
    `macOS:            ${show(d.macosVersion) || "(unknown)"} ${show(d.macosArch)}`,
    `titleBarStyle:    ${show(d.titleBarStyle)}`,
    `window:           ${show(d.windowOuterWidth)}×${show(d.windowOuterHeight)} @ scale ${show(d.windowScaleFactor)}`,
    "",
    "chromeInset (backend's reading of the native window):",
    `  left:          ${show(inset.left)}`,
    `  top:           ${show(inset.top)}`,
    `  fullscreen:    ${show(inset.fullscreen)}`,
    "",
    ...(typeof raw === "object" && raw !== null ? rawLines(fieldsOf(raw)) : []),
    "CSS (computed values actually rendered):",
    ...kDiagnosticCssVars.map(pad),
    "",
    `fetched:          ${show(d.fetchedAt)}`,
    "```",
    "",
    "Attach a screenshot of the sidebar showing the toggle-button vertical",
    "position relative to the macOS traffic lights.",
  ].join("\n");
}

export async function buildUiDiagnostics(fetch: () => Promise<unknown>, root: Element = document.documentElement): Promise<string> {
  const record = await fetch();
  const style = getComputedStyle(root);
  return formatUiDiagnostics(record, (name) => style.getPropertyValue(name));
}
