import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { Avatar, avatarDesign } from "./Avatar";

describe("Avatar", () => {
  it("draws one name the same way every time and different names differently", () => {
    expect(avatarDesign("ada")).toEqual(avatarDesign("ada"));
    const names = ["ada", "grace", "linus", "ken", "barbara"];
    const designs = new Set(names.map((name) => JSON.stringify(avatarDesign(name))));
    expect(designs.size).toBe(names.length);
  });

  it("uses the product word for an empty name, also as its label", () => {
    render(<Avatar name="" size={32} />);
    expect(screen.getByRole("img", { name: "kestrelon" })).toHaveAttribute("width", "32");
    expect(avatarDesign("")).toEqual(avatarDesign("kestrelon"));
  });
});
