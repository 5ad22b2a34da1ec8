import { describe, expect, it } from "vitest";

import { quoteMenuAt } from "./quote_menu";

describe("quote menu placement", () => {
  it.each([
    ["centred above the selection", { left: 300, top: 200, width: 100, height: 20 }, { left: 280, top: 160 }],
    ["kept off the left edge", { left: 0, top: 200, width: 20, height: 20 }, { left: 8, top: 160 }],
    ["kept off the right edge", { left: 980, top: 200, width: 40, height: 20 }, { left: 852, top: 160 }],
    ["kept below the top", { left: 300, top: 10, width: 100, height: 20 }, { left: 280, top: 8 }],
  ])("%s", (_, box, at) => expect(quoteMenuAt(box, 1000)).toEqual(at));

  it("a selection without a box gets no menu", () => {
    expect(quoteMenuAt({ left: 50, top: 50, width: 0, height: 0 }, 1000)).toBeNull();
  });
});
