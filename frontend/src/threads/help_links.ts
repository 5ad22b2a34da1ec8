// Where the account menu's help entries lead; all open in the system browser.
export const kWebSite = "https://kestrelonhub.com";

export const kHelpLinks = {
  chatWithUs: "https://chat.kestrelonhub.com/community",
  releaseNotes: `${kWebSite}/releases`,
  downloadApp: kWebSite,
  terms: `${kWebSite}/terms`,
  privacy: `${kWebSite}/privacy`,
  reportBug: `${kWebSite}/issues`,
} as const;
