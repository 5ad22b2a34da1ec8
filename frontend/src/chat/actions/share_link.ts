// Public links to one message. The service answers with an id; the link lives on the
// service's web site, the same one that serves the browser sign-in.

export const kServiceSiteOrigin = "https://kestrelonhub.app";

// The link for a share answer, or null when the answer holds no usable id. The id is
// the service's text, so it is encoded as a path segment rather than trusted as one.
export function shareLink(answer: unknown, origin: string = kServiceSiteOrigin): string | null {
  if (typeof answer !== "object" || answer === null) return null;
  const id = (answer as Record<string, unknown>).share_id;
  if (typeof id !== "string" || id.trim() === "") return null;
  return `${origin}/share/${encodeURIComponent(id)}`;
}
