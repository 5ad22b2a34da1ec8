import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { App } from "./App";
import { I18nProvider, translate } from "./i18n";
import { liftoffStore } from "./onboarding/liftoff_store";
import { createPageSessionStore } from "./session/session";
import { kPollIntervalMs } from "./session/session_store";
import { kPairedShownMs } from "./session/SignInCard";
import { FakeBridge, installBridge } from "./test/fake_bridge";
import { ErrorBoundary } from "./ui/ErrorBoundary";
import { toastQueue } from "./ui/toast_queue";

const en = (key: string) => translate("en", key);

const installed = { installed: true, version: "0.5.48", platform: { os: "linux", arch: "amd64", supported: true }, health: "ok" };
const pinned = { satisfied: true, current: "0.5.48", pinned: "0.5.48", action: "ok" };
const paired = { state: "paired", scope: null, capabilities: ["shell"], expires_at: null };
const unpaired = { state: "not_paired", scope: null, capabilities: [], expires_at: null };
const live = { has_session: true, had_session: true, identity_paired: true, last_expiry_reason: null };
const none = { has_session: false, had_session: false, identity_paired: false, last_expiry_reason: null };

// A backend where everything the start-up needs answers; each test changes what it is about.
function backend(patch: Record<string, (args: unknown) => Promise<unknown>> = {}) {
  return new FakeBridge({
    onboarding_get: async () => true,
    cli_status: async () => installed,
    cli_ensure_pinned: async () => pinned,
    identity_get: async () => paired,
    chat_refresh_status: async () => live,
    chat_threads_list: async () => [],
    chrome_insets_get: async () => ({ left: 0, top: 0, fullscreen: false, raw: null }),
    ...patch,
  });
}

async function start(bridge: FakeBridge, hash = "") {
  installBridge(bridge);
  const session = createPageSessionStore();
  render(
    <ErrorBoundary>
      <I18nProvider>
        <App hash={hash} session={session} />
      </I18nProvider>
    </ErrorBoundary>,
  );
  // Start-up reads wait a tick each, and the layout's own start after the gate's.
  for (let i = 0; i < 3; i++) await act(async () => vi.advanceTimersByTimeAsync(10));
  return session;
}

beforeEach(() => {
  vi.useFakeTimers();
  // jsdom has no media queries; the theme follows a light system.
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: false,
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  toastQueue.getState().clear();
});

describe("start-up gate", () => {
  it("shows the main layout once the tool is ready and a session exists", async () => {
    const bridge = backend();
    await start(bridge);
    expect(document.querySelector(".chat")).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(bridge.calls.map((call) => call.name)).toContain("chat_threads_list");
  });

  it.each<[string, () => Promise<unknown>, boolean]>([
    ["not onboarded yet", async () => false, true],
    ["onboarded", async () => true, false],
    ["an onboarding_get failure", async () => Promise.reject("onboarding_get is not built yet"), false],
  ])("with %s, the first-run guide covers the window: %s", async (_, onboardingGet, guide) => {
    await start(backend({ onboarding_get: onboardingGet }));
    expect(screen.queryByRole("dialog", { name: en("liftoff.name") }) !== null).toBe(guide);
    expect(document.querySelector(".chat") !== null).toBe(!guide);
  });

  it("the replayed guide fades out as it leaves, then goes", async () => {
    await start(backend());
    act(() => liftoffStore.getState().openLiftoff());
    expect(screen.getByRole("dialog", { name: en("liftoff.name") })).toBeInTheDocument();
    act(() => liftoffStore.getState().closeLiftoff());
    expect(screen.queryByRole("dialog", { name: en("liftoff.name") })).toBeNull();
    expect(document.querySelector(".liftoff--replay[data-leaving]")).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTimeAsync(250));
    expect(document.querySelector(".liftoff")).toBeNull();
  });

  it("holds the link viewer panel beside the gate, so it is there while the gate shows a stage screen", async () => {
    await start(backend({ identity_get: async () => unpaired, chat_refresh_status: async () => none }));
    expect(document.querySelector('[data-stage="pairing"]')).toBeInTheDocument();
    const panel = document.querySelector(".link-viewer");
    expect(panel).toBeInTheDocument();
    // Beside the gate's tree, not inside it.
    expect(panel!.closest(".app")).toBeNull();
  });

  it("prompts the first sign-in while pairing, and re-runs once a sign-in succeeds", async () => {
    let identity: unknown = unpaired;
    const bridge = backend({ identity_get: async () => identity, chat_refresh_status: async () => none });
    const session = await start(bridge);
    expect(document.querySelector('[data-stage="pairing"]')).toBeInTheDocument();
    expect(session.getState().reason).toBe("first_run");
    expect(screen.getByRole("heading", { name: en("login.title") })).toBeInTheDocument();

    identity = paired;
    await act(async () => {
      bridge.emit("sso:result", { ok: true, error: null });
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(document.querySelector(".chat")).toBeInTheDocument();
  });

  it("a first sign-in through the card goes from Paired straight to the main layout, and a session lost later raises the card again", async () => {
    // The tool and the session as the backend holds them: unpaired until the sign-in.
    let identity: unknown = unpaired;
    let status: unknown = none;
    // The tool's checks take a while, as they do when the tool runs; the status poll answers at once.
    let checks = 0;
    const bridge = backend({
      identity_get: async () => identity,
      chat_refresh_status: async () => status,
      cli_status: () => new Promise((resolve) => setTimeout(() => resolve(installed), checks++ === 0 ? 0 : 200)),
    });
    await start(bridge);
    expect(screen.getByRole("heading", { name: en("login.title") })).toBeInTheDocument();

    // Every heading the card shows from here on, as the user would see them change.
    const headings: (string | null)[] = [];
    const record = () => {
      const text = document.querySelector("#signin-title")?.textContent ?? null;
      if (headings[headings.length - 1] !== text) headings.push(text);
    };
    const observer = new MutationObserver(record);
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });

    identity = paired;
    status = live;
    await act(async () => {
      bridge.emit("sso:result", { ok: true, error: null });
      await vi.advanceTimersByTimeAsync(300);
    });
    record();
    // The main layout comes up under the card, which still says "Paired".
    expect(document.querySelector(".chat")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: en("login.paired.title") })).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTimeAsync(kPairedShownMs));
    record();
    observer.disconnect();
    expect(headings).toEqual([en("login.paired.title"), null]);

    // The session row goes while the tool stays paired: the next poll brings the card back.
    status = { has_session: false, had_session: false, identity_paired: true, last_expiry_reason: null };
    await act(async () => vi.advanceTimersByTimeAsync(kPollIntervalMs));
    expect(screen.getByRole("heading", { name: en("login.title.expired") })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: en("login.cta") })).toBeEnabled();
  });

  it("a session that a poll finds while pairing dismisses the first-run card: polls raise no card after it, the backend's expiry does", async () => {
    let identity: unknown = unpaired;
    let status: unknown = none;
    const bridge = backend({ identity_get: async () => identity, chat_refresh_status: async () => status });
    await start(bridge);
    expect(screen.getByRole("heading", { name: en("login.title") })).toBeInTheDocument();

    // Signed in elsewhere (the sign-in's event never reached this page).
    identity = paired;
    status = live;
    await act(async () => vi.advanceTimersByTimeAsync(kPollIntervalMs));
    expect(document.querySelector(".chat")).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();

    status = { has_session: false, had_session: true, identity_paired: true, last_expiry_reason: null };
    await act(async () => vi.advanceTimersByTimeAsync(kPollIntervalMs));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    await act(async () => {
      bridge.emit("sso:expired", { reason: "session_expired" });
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(screen.getByRole("heading", { name: en("login.title.expired") })).toBeInTheDocument();
  });

  it("signing in again straight after signing out brings the main layout back", async () => {
    // The tool and the session as the backend holds them, changed by sign-out and sign-in.
    let signedIn = true;
    const bridge = backend({
      identity_get: async () => (signedIn ? paired : unpaired),
      chat_refresh_status: async () => (signedIn ? live : { ...none, last_expiry_reason: "logged_out" }),
      identity_logout: async () => {
        signedIn = false;
        return null;
      },
      identity_sso_begin: async () => "http://127.0.0.1:4280/signin/cli-auth?state=n2",
      "plugin:opener|open_url": async () => null,
    });
    const session = await start(bridge);
    expect(document.querySelector(".chat")).toBeInTheDocument();

    // No status poll runs between the sign-out and the sign-in's result.
    await act(async () => {
      await session.getState().clearAuth();
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(document.querySelector(".chat")).not.toBeInTheDocument();
    await act(async () => {
      await session.getState().reSso();
      await vi.advanceTimersByTimeAsync(10);
    });
    signedIn = true;
    await act(async () => {
      bridge.emit("sso:result", { ok: true, error: null });
      await vi.advanceTimersByTimeAsync(10);
    });
    // The card shows "Paired" for a moment, then the window is the main layout alone.
    for (let i = 0; i < 4; i++) await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(document.querySelector(".chat")).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("a failed sign-in takes the shell down; its card says why and Dismiss closes it", async () => {
    const bridge = backend();
    await start(bridge);
    await act(async () => {
      bridge.emit("sso:result", { ok: false, error: "cli_not_installed" });
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(document.querySelector(".chat")).not.toBeInTheDocument();
    expect(screen.getByRole("heading", { name: en("login.title.expired") })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: en("login.cta") })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: en("login.ctaDifferent") })).toBeInTheDocument();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: en("login.dismiss") })));
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("a failing start-up command replaces the page with the error panel", async () => {
    await start(backend({ cli_status: async () => Promise.reject("cli_status is not built yet") }));
    expect(screen.getByRole("alert")).toHaveTextContent("Something went wrong");
    expect(screen.getByText("cli_status is not built yet")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Reload/ })).toBeInTheDocument();
    expect(screen.queryByText(en("app.loading"))).toBeNull();
  });

  it("shows the install error with Retry, which runs the sequence again", async () => {
    let installs = 0;
    const bridge = backend({
      cli_status: async () => ({ ...installed, installed: installs > 1 }),
      cli_install: async () => {
        installs += 1;
        return installs > 1 ? null : Promise.reject({ kind: "network", detail: "offline" });
      },
    });
    await start(bridge);
    expect(screen.getByText("network: offline")).toBeInTheDocument();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: en("error.retry") }));
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(document.querySelector(".chat")).toBeInTheDocument();
  });
});

describe("main window services", () => {
  it("Cmd+, opens the settings on their general section", async () => {
    await start(backend());
    fireEvent.keyDown(window, { key: ",", metaKey: true });
    expect(screen.getByRole("dialog", { name: en("settings.section.general") })).toHaveAttribute("data-section", "general");
  });

  it("the floating window shows its conversation and nothing of the gate", async () => {
    const bridge = backend();
    await start(bridge, "#floating-chat?conv=c-42");
    expect(document.querySelector(".floating-chat")).toBeInTheDocument();
    const names = bridge.calls.map((call) => call.name);
    expect(names).toContain("chat_refresh_status");
    expect(names).not.toContain("cli_status");
    expect(names).not.toContain("onboarding_get");
  });
});
