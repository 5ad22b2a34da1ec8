import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { VezazarudStatus } from "../backend/records";
import { I18nProvider, translate } from "../i18n";
import { FakeBridge, installBridge } from "../test/fake_bridge";
import type { ClipboardService } from "../ui/clipboard";
import { createToastQueue } from "../ui/toast_queue";
import { TechLabsPane } from "./TechLabsPane";
import { kVezazarudLinks } from "./vezazarud_links";

const en = (key: string, values?: Record<string, string>) => translate("en", key, values);

const kMac: VezazarudStatus = {
  arm64: true,
  ramGb: 32,
  sipEnabled: true,
  macosVersion: "15.1",
  installed: false,
  enrolled: false,
  daemonRunning: false,
  version: null,
  statusText: null,
  localModels: null,
  eligible: true,
  blockers: [],
};

function setUp(answers: Record<string, (args: unknown) => Promise<unknown>>) {
  const bridge = new FakeBridge(answers);
  installBridge(bridge);
  const toasts = createToastQueue();
  const clipboard: ClipboardService = { writeText: vi.fn(async () => ({ ok: true, bytes: 1, backend: "test" })), readText: vi.fn() };
  render(
    <I18nProvider>
      <TechLabsPane toasts={toasts} clipboard={clipboard} openUrl={vi.fn(async () => undefined)} />
    </I18nProvider>,
  );
  return { bridge, toasts, clipboard };
}

const button = (name: string) => screen.getByRole("button", { name });

afterEach(() => {
  delete window.__kestrelon;
});

describe("TechLabsPane", () => {
  it("shows an Intel Mac with 16 GB as not eligible with its install button off", async () => {
    setUp({ vezazarud_status: async () => ({ ...kMac, arm64: false, ramGb: 16, eligible: false, blockers: ["arm64", "ram"] }) });
    await screen.findByText(en("techlabs.vezazarud.machine"));
    expect(document.querySelector('[data-check="arm64"]')).toHaveAttribute("data-met", "false");
    expect(document.querySelector('[data-check="ram"]')).toHaveAttribute("data-met", "false");
    expect(screen.getByText(`${en("techlabs.vezazarud.ineligible")}requires Apple Silicon · at least 24 GB memory to be useful`)).toBeInTheDocument();
    expect(button(en("techlabs.vezazarud.installBtn"))).toBeDisabled();
  });

  it("names the network with its site and ends its introduction on what the owner can see", async () => {
    setUp({ vezazarud_status: async () => kMac });
    const intro = (await screen.findByText(kVezazarudLinks.site)).closest("p")!;
    expect(intro.textContent).toBe(en("techlabs.vezazarud.intro", { site: kVezazarudLinks.site }));
    expect(intro.textContent).toMatch(/^Vezazarud \(https:\/\/\S+\) is a research network by Eigen Labs /);
    expect(intro.textContent).toMatch(/the machine's owner cannot see the prompts being processed\.$/);
  });

  it("takes unknown memory as met", async () => {
    setUp({ vezazarud_status: async () => ({ ...kMac, ramGb: 0 }) });
    await screen.findByText(en("techlabs.vezazarud.check.ram", { ram: "0" }));
    expect(document.querySelector('[data-check="ram"]')).toHaveAttribute("data-met", "true");
  });

  it("installs while showing the installer's lines live, then offers the next steps", async () => {
    let finish: () => void = () => {};
    let installed = false;
    const { bridge } = setUp({
      vezazarud_status: async () => (installed ? { ...kMac, installed: true, version: "0.4.2" } : kMac),
      vezazarud_install: () =>
        new Promise((resolve) => {
          finish = () => {
            installed = true;
            resolve({ ok: true, output: "  done \n", status: kMac });
          };
        }),
    });
    fireEvent.click(await screen.findByRole("button", { name: en("techlabs.vezazarud.installBtn") }));
    expect(button(en("techlabs.vezazarud.busy.install"))).toBeDisabled();
    expect(button(en("techlabs.vezazarud.refresh"))).toBeDisabled();
    act(() => {
      bridge.emit("vezazarud:progress", "fetching bundle");
      bridge.emit("vezazarud:progress", "stderr|warning: x");
    });
    expect(screen.getByText("warning: x")).toHaveClass("techlabs__stderr");
    await act(async () => finish());
    await screen.findByRole("button", { name: en("techlabs.vezazarud.installedAt", { v: "0.4.2" }) });
    expect(screen.getByText(en("techlabs.vezazarud.step.enroll"))).toBeInTheDocument();
    expect(screen.getByText(en("techlabs.vezazarud.step.run"))).toBeInTheDocument();
    expect(screen.getByText("done")).toBeInTheDocument();
    expect(screen.getByText("fetching bundle")).toBeInTheDocument();
    expect(button(en("techlabs.vezazarud.stopBtn"))).toBeDisabled();
  });

  it.each<[string, () => Promise<unknown>]>([
    ["opens", async () => null],
    // What the app answers on a system without that pane.
    ["cannot open", async () => Promise.reject("could not open System Settings: unsupported_platform")],
  ])("offers the Profiles pane while not enrolled and ignores whether it %s", async (_, answer) => {
    const { bridge } = setUp({ vezazarud_status: async () => ({ ...kMac, installed: true, version: "1" }), vezazarud_open_profiles: answer });
    vi.spyOn(console, "debug").mockImplementation(() => {});
    fireEvent.click(await screen.findByRole("button", { name: en("techlabs.vezazarud.openProfiles") }));
    await act(async () => {});
    expect(bridge.calls.filter((c) => c.name === "vezazarud_open_profiles")).toEqual([{ name: "vezazarud_open_profiles", args: {} }]);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(button(en("techlabs.vezazarud.checkEnrolled"))).toBeEnabled();
  });

  it("shows a refused start's output, or 'action failed', as the error after reading the status again", async () => {
    const { bridge } = setUp({
      vezazarud_status: async () => ({ ...kMac, installed: true, version: "1" }),
      vezazarud_start: async () => ({ ok: false, output: " no model downloaded ", status: kMac }),
      vezazarud_stop: async () => ({ ok: false, output: "", status: kMac }),
    });
    fireEvent.click(await screen.findByRole("button", { name: en("techlabs.vezazarud.startBtn") }));
    expect(await screen.findByRole("alert")).toHaveTextContent("no model downloaded");
    expect(bridge.calls.filter((c) => c.name === "vezazarud_status")).toHaveLength(2);
  });

  it("reads the full log once when its block opens, with the fallback text when there is none", async () => {
    const { bridge } = setUp({ vezazarud_status: async () => kMac, vezazarud_install_log_tail: async () => Promise.reject("no log") });
    const summary = (await screen.findByText(en("techlabs.vezazarud.fullLog"))).closest("details") as HTMLDetailsElement;
    summary.open = true;
    fireEvent(summary, new Event("toggle"));
    await screen.findByText(en("techlabs.vezazarud.noLog"));
    summary.open = false;
    fireEvent(summary, new Event("toggle"));
    summary.open = true;
    fireEvent(summary, new Event("toggle"));
    expect(bridge.calls.filter((c) => c.name === "vezazarud_install_log_tail")).toHaveLength(1);
  });

  it("keeps the skeleton and shows the error when the first read fails", async () => {
    setUp({ vezazarud_status: async () => Promise.reject("vezazarud: not supported on this system") });
    expect(await screen.findByRole("alert")).toHaveTextContent("vezazarud: not supported on this system");
    expect(screen.queryByText(en("techlabs.vezazarud.machine"))).toBeNull();
  });

  it("copies an output with a toast", async () => {
    const { clipboard, toasts } = setUp({
      vezazarud_status: async () => ({ ...kMac, installed: true, version: "1", statusText: "serving: no" }),
    });
    const block = (await screen.findByText(en("techlabs.vezazarud.rawStatus"))).closest("details") as HTMLElement;
    fireEvent.click(block.querySelector("button") as HTMLElement);
    await waitFor(() => expect(toasts.getState().toasts).toHaveLength(1));
    expect(clipboard.writeText).toHaveBeenCalledWith("serving: no");
    expect(toasts.getState().toasts[0]).toMatchObject({ status: "success", title: en("techlabs.vezazarud.copied"), autoClose: 2000 });
  });
});
