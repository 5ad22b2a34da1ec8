import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { WordMark } from "./BrandMark";

describe("the word-mark", () => {
  it("is the drawn lettering, 144/21 times as wide as high, in the text colour, not live text", () => {
    render(<WordMark height={21} />);
    const mark = screen.getByRole("img", { name: "Kestrelon" });
    expect(mark.tagName.toLowerCase()).toBe("svg");
    expect(mark.textContent).toBe("");
    expect([mark.getAttribute("width"), mark.getAttribute("height"), mark.getAttribute("viewBox")]).toEqual(["144", "21", "0 0 144 21"]);
    expect(mark.querySelector("path")?.getAttribute("fill")).toBe("currentColor");
  });
});
