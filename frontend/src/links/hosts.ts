// The service's preview host: "/preview/…" links in a reply are pages of the user's
// container served there.
export const kPreviewHost = "https://preview.kestrelonhub.com";

// The service's own hosts that pictures load from without a click: the preview host
// (the workspace's files and the container's pages) and the AI host (the profile, its
// avatar). The page's content policy lets images come from these alone, besides the
// app's own files, data and blob; any other picture would tell its host that the text
// was read, and its address can carry the conversation out.
export const kOwnImageOrigins: readonly string[] = [kPreviewHost, "https://ai.kestrelonhub.com"];
