import { describe, expect, it } from "vitest";

import ui from "./ui.css?raw";

const keyframes = (name: string) => new RegExp(`@keyframes ${name} \\{([^}]*\\})`).exec(ui)?.[1];

describe("the dialogs' motion", () => {
  it("a modal card rises 8 px and grows from 96 % as it opens, and leaves to 97 % and 4 px", () => {
    expect(keyframes("pop-in")).toMatch(/from \{ opacity: 0; transform: translateY\(8px\) scale\(0\.96\); \}/);
    expect(keyframes("pop-out")).toMatch(/to \{ opacity: 0; transform: translateY\(4px\) scale\(0\.97\); \}/);
    expect(ui).toMatch(/\.modal-backdrop\[data-leaving\] \{ animation: fade-out 0\.18s/);
  });
});
