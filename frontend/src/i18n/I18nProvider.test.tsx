import { act, render, renderHook, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { I18nProvider, useI18n } from "./I18nProvider";

function Title() {
  const { t, locale, setLocale } = useI18n();
  return (
    <>
      <p data-testid="text">{t("app.loading")}</p>
      <p data-testid="locale">{locale}</p>
      <button onClick={() => setLocale("zh")}>zh</button>
      <button onClick={() => setLocale("de")}>de</button>
    </>
  );
}

describe("I18nProvider", () => {
  it("starts in English and re-renders readers when the locale changes", () => {
    render(
      <I18nProvider>
        <Title />
      </I18nProvider>,
    );
    expect(screen.getByTestId("text")).toHaveTextContent("Loading…");
    act(() => screen.getByText("zh").click());
    expect(screen.getByTestId("text")).toHaveTextContent("加载中…");
    expect(screen.getByTestId("locale")).toHaveTextContent("zh");
    act(() => screen.getByText("de").click());
    expect(screen.getByTestId("locale")).toHaveTextContent("en");
    expect(screen.getByTestId("text")).toHaveTextContent("Loading…");
  });

  it("refuses a reader outside the provider", () => {
    expect(() => renderHook(() => useI18n())).toThrow("useI18n must be used within I18nProvider");
  });
});
