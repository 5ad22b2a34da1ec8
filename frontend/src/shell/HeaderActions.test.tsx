import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { I18nProvider, translate } from "../i18n";
import { Header } from "./Header";
import { HeaderActions } from "./HeaderActions";

const en = (key: string) => translate("en", key);

function renderHeader() {
  render(
    <I18nProvider>
      <Header
        actions={<HeaderActions badge={<button type="button">badge</button>} updates={<button type="button">updates</button>} />}
        trailing={<button type="button">float</button>}
      />
    </I18nProvider>,
  );
}

describe("header actions", () => {
  it("show the key guide, the balance and the updates control in that order, with the floating-chat button after them", () => {
    renderHeader();
    const actions = document.querySelector(".app__header-right") as HTMLElement;
    const labels = Array.from(actions.querySelectorAll("button")).map((b) => b.getAttribute("aria-label") ?? b.textContent);
    expect(labels).toEqual([en("byok.guide.cta"), "badge", "updates"]);
    expect(actions.nextElementSibling).toHaveTextContent("float");
  });

  it("open the key guide from a button that onboarding can point at", () => {
    renderHeader();
    const guide = screen.getByRole("button", { name: en("byok.guide.cta") });
    expect(guide).toHaveAttribute("title", en("byok.guide.cta"));
    expect(guide).toHaveAttribute("data-onboarding", "byok-byos");
    fireEvent.click(guide);
    expect(screen.getByRole("dialog", { name: en("byok.guide.title") })).toBeInTheDocument();
  });
});
