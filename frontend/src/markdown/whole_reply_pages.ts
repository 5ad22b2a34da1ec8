// The whole of a reply the page did not draw, shown a page at a time as plain text: a
// page is short enough to lay out within a frame whatever it holds.
export const kPageChars = 50_000;

export function pageCount(text: string): number {
  return Math.max(1, Math.ceil(text.length / kPageChars));
}

export function pageText(text: string, page: number): string {
  return text.slice(page * kPageChars, (page + 1) * kPageChars);
}
