// Vezazarud's own pages, named in the pane's texts and opened in the browser.
export const kVezazarudLinks = {
  site: "https://vezazarud.dev",
  terms: "https://vezazarud.dev/terms",
  issues: "https://github.com/vezazarud/provider-installer/issues",
} as const;
