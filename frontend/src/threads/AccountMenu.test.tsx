import { act, fireEvent, render, screen } from "@testing-library/react";

import { I18nProvider } from "../i18n";
import { createSessionStore, type SessionDeps } from "../session/session_store";
import { referralDialogStore } from "../referral/referral_dialog_store";
import { creditDialogs } from "../credit/credit_dialogs";
import { settingsPanelStore } from "../shell/settings_panel_store";
import { AccountMenu, displayName, ProfilePicture } from "./AccountMenu";

const status = (has_session: boolean) => ({
  has_session,
  has_refresh_token: has_session,
  access_expires_at: null,
  seconds_until_access_expiry: null,
  had_session: has_session,
  last_expiry_reason: null,
  identity_paired: false,
});

function setup(signedIn: boolean, logout: () => Promise<unknown> = () => Promise.resolve()) {
  const deps: SessionDeps = {
    refreshStatus: () => Promise.reject(new Error("not polled in these tests")),
    ssoBegin: vi.fn(() => Promise.resolve("https://signin.test")),
    logout: vi.fn(logout),
    openUrl: () => Promise.resolve(),
    onExpired: () => Promise.resolve(() => {}),
    onResult: () => Promise.resolve(() => {}),
    resetAccountStores: () => {},
    debug: () => {},
  };
  const session = createSessionStore(deps);
  const openUrl = vi.fn(() => Promise.resolve());
  const fetchProfile = vi.fn();
  render(
    <I18nProvider>
      <AccountMenu session={session} openUrl={openUrl} fetchProfile={fetchProfile} profile={signedIn ? { userInfoId: "42" } : null} />
    </I18nProvider>,
  );
  // The snapshot a status poll would bring.
  const poll = () => act(async () => session.setState({ snapshot: status(signedIn) }));
  return { session, deps, openUrl, fetchProfile, poll };
}

describe("AccountMenu", () => {
  it("offers sign-in while signed out", async () => {
    const { deps, poll, fetchProfile } = setup(false);
    await poll();
    fireEvent.click(screen.getByRole("button", { name: /Log in/ }));
    expect(deps.ssoBegin).toHaveBeenCalled();
    expect(fetchProfile).not.toHaveBeenCalled();
  });

  it("signed in: fetches the profile, opens help pages, and stays open with log-out enabled when log-out fails", async () => {
    const { poll, openUrl, fetchProfile } = setup(true, () => Promise.reject(new Error("tool missing")));
    await poll();
    expect(fetchProfile).toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: /Agent42/ }));
    fireEvent.click(screen.getByRole("menuitem", { name: /Get help/ }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Privacy Policy" }));
    expect(openUrl).toHaveBeenCalledWith(expect.stringMatching(/\/privacy$/));
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: /Agent42/ }));
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "Log out" })));
    expect(screen.getByRole("menuitem", { name: "Log out" })).toBeEnabled();
  });

  it("lists its items in order; each closes the menu and opens its screen", async () => {
    const { poll } = setup(true);
    await poll();
    const row = screen.getByRole("button", { name: /Agent42/ });
    fireEvent.click(row);
    expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual([
      "Upgrade plan",
      "Referral",
      "Profile",
      "Settings",
      "Get help ›",
      "Log out",
    ]);
    fireEvent.click(screen.getByRole("menuitem", { name: "Upgrade plan" }));
    expect(creditDialogs.getState().pricingOpen).toBe(true);
    act(() => creditDialogs.getState().closePricing());
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.click(row);
    fireEvent.click(screen.getByRole("menuitem", { name: "Referral" }));
    expect(referralDialogStore.getState().isOpen).toBe(true);
    referralDialogStore.getState().close();

    fireEvent.click(row);
    fireEvent.click(screen.getByRole("menuitem", { name: "Profile" }));
    expect(settingsPanelStore.getState().section).toBe("profile");
    settingsPanelStore.getState().close();
  });

  it.each([
    [{ agentName: "Ava", userInfoId: "1" }, "Ava"],
    [{ agentName: "", userInfoId: "7" }, "Agent7"],
    [{}, ""],
    [null, ""],
  ])("names %j %j", (profile, name) => {
    expect(displayName(profile)).toBe(name);
  });

  it.each([
    ["https://ai.kestrelonhub.com/avatars/7.png", "https://ai.kestrelonhub.com/avatars/7.png"],
    ["https://tracker.example/pixel.png?u=7", null],
    ["http://ai.kestrelonhub.com/avatars/7.png", null],
  ])("shows the profile picture %s only from the service's hosts", (agentAvatar, shown) => {
    const { container } = render(<ProfilePicture profile={{ agentAvatar, userInfoId: "7" }} name="Ava" />);
    expect(container.querySelector("img")?.getAttribute("src") ?? null).toBe(shown);
    if (shown === null) expect(container.querySelector(".account__avatar")).not.toBeNull();
  });
});
