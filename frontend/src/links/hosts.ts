// The service's preview host: "/preview/…" links in a reply are pages of the user's
// container served there.
export const kPreviewHost = "https://preview.kestrelonhub.com";
