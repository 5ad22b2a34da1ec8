// Where the "Add to chat" menu sits: centred above the selection, kept inside the window.

export const kQuoteMenuWidth = 140;
const kMargin = 8;

export interface SelectionBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

export function quoteMenuAt(box: SelectionBox, windowWidth: number): { left: number; top: number } | null {
  if (box.width === 0 && box.height === 0) return null;
  const centre = box.left + box.width / 2;
  return {
    left: Math.max(kMargin, Math.min(centre - kQuoteMenuWidth / 2, windowWidth - kQuoteMenuWidth - kMargin)),
    top: Math.max(kMargin, box.top - 40),
  };
}
