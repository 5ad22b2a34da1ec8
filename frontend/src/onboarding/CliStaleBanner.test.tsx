import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { I18nProvider, translate } from "../i18n";
import { CliStaleBanner } from "./CliStaleBanner";
import type { CliPin } from "./bootstrap";

const en = (key: string, values?: Record<string, string>) => translate("en", key, values);

describe("CliStaleBanner", () => {
  it.each<[string, CliPin | null, string]>([
    ["both versions", { expected: "0.5.48", current: "0.5.1" }, en("firstrun.cliStaleDetail", { current: "0.5.1", expected: "0.5.48" })],
    ["a dash for an unknown version", { expected: "0.5.48", current: null }, en("firstrun.cliStaleDetail", { current: "—", expected: "0.5.48" })],
    ["the short text without versions", null, en("firstrun.cliStale")],
  ])("shows %s", (_, cliPin, text) => {
    render(
      <I18nProvider>
        <CliStaleBanner cliPin={cliPin} />
      </I18nProvider>,
    );
    expect(screen.getByRole("status")).toHaveTextContent(text);
    expect(screen.queryByRole("button")).not.toBeInTheDocument();
  });

  it("disables Retry while the update runs and enables it again after a failure", async () => {
    let fail: (reason: unknown) => void = () => {};
    const onRetry = vi.fn(() => new Promise((_, reject) => (fail = reject)));
    render(
      <I18nProvider>
        <CliStaleBanner cliPin={null} onRetry={onRetry} />
      </I18nProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: en("firstrun.retry") }));
    expect(screen.getByRole("button", { name: en("firstrun.retrying") })).toBeDisabled();
    await act(async () => fail({ kind: "exit", code: 1 }));
    expect(screen.getByRole("button", { name: en("firstrun.retry") })).toBeEnabled();
  });
});
