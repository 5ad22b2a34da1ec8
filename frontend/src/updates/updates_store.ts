import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import type { BackendCommands } from "../backend/commands";
import type { AppUpdateCheck } from "../backend/records";

export type CliState = "idle" | "updating" | "done";
export type AppState = "idle" | "upgrading" | "done" | "failed";
export type UpgradePhase = "downloading" | "compiling" | "installing" | "working";

export interface UpgradeProgress {
  phase: UpgradePhase;
  line: string;
}

const kPhases: readonly string[] = ["downloading", "compiling", "installing", "working"];
// The application restarts on its own this long after a successful upgrade.
export const kRestartDelayMs = 600;
export const kUpdateCheckMs = 30 * 60 * 1000;

export function readUpgradeProgress(payload: unknown): UpgradeProgress | null {
  if (typeof payload !== "object" || payload === null) return null;
  const p = payload as Record<string, unknown>;
  const phase = typeof p.phase === "string" && kPhases.includes(p.phase) ? (p.phase as UpgradePhase) : "working";
  return { phase, line: typeof p.line === "string" ? p.line : "" };
}

export type UpdatesApi = Pick<
  BackendCommands,
  "cliUpdateCheck" | "cliUpdateApply" | "appUpdateCheck" | "appUpgrade" | "appRestart" | "installLogReveal"
>;

export interface UpdatesDeps {
  api: UpdatesApi;
  logError(message: string, error: unknown): void;
  later(run: () => void, ms: number): void;
  // A failure nothing on screen handles (the restart after an upgrade).
  uncaught(error: unknown): void;
}

export interface UpdatesState {
  open: boolean;
  cliAvailable: boolean;
  cliState: CliState;
  appCheck: AppUpdateCheck | null;
  appState: AppState;
  progress: UpgradeProgress | null;
  logPath: string | null;
  setOpen(open: boolean): void;
  check(): Promise<void>;
  applyProgress(payload: unknown): void;
  updateCli(): Promise<void>;
  upgradeApp(): Promise<void>;
  restart(): Promise<void>;
  revealLog(): Promise<void>;
}

export type UpdatesStore = StoreApi<UpdatesState>;

export const kRevealFailed = "(reveal failed — see devtools console)";

export function cliOffered(state: Pick<UpdatesState, "cliAvailable" | "cliState">): boolean {
  return state.cliAvailable && state.cliState !== "done";
}

export function appOffered(state: Pick<UpdatesState, "appCheck" | "appState">): boolean {
  return state.appCheck?.update_available === true && state.appState !== "done";
}

// The header's update state: what the tool and the application have to offer, and the
// tool update and application upgrade under way. Lives as long as the main window.
export function createUpdatesStore(deps: UpdatesDeps): UpdatesStore {
  const { api } = deps;
  return createStore<UpdatesState>()((set, get) => ({
    open: false,
    cliAvailable: false,
    cliState: "idle",
    appCheck: null,
    appState: "idle",
    progress: null,
    logPath: null,

    setOpen: (open) => set({ open }),

    // Both checks run apart; a failure keeps what was known. Neither runs while its own
    // update is under way or finished.
    async check() {
      const cli = async () => {
        if (get().cliState !== "idle") return;
        try {
          const answer = await api.cliUpdateCheck();
          if (get().cliState === "idle") set({ cliAvailable: answer.update_available === true });
        } catch {
          // Silent: the chip keeps its last state.
        }
      };
      const app = async () => {
        if (get().appState !== "idle") return;
        try {
          const answer = await api.appUpdateCheck();
          if (get().appState === "idle") set({ appCheck: answer });
        } catch (error) {
          deps.logError("app update check failed:", error);
        }
      };
      await Promise.all([cli(), app()]);
    },

    applyProgress(payload) {
      const progress = readUpgradeProgress(payload);
      if (progress) set({ progress });
    },

    async updateCli() {
      if (get().cliState !== "idle") return;
      set({ cliState: "updating" });
      try {
        await api.cliUpdateApply();
        set({ cliState: "done" });
      } catch {
        set({ cliState: "idle" });
      }
    },

    async upgradeApp() {
      if (get().appState === "upgrading" || get().appState === "done") return;
      set({ progress: null, logPath: null, appState: "upgrading" });
      try {
        await api.appUpgrade();
      } catch {
        set({ appState: "failed" });
        return;
      }
      set({ appState: "done" });
      deps.later(() => void api.appRestart().catch(deps.uncaught), kRestartDelayMs);
    },

    async restart() {
      try {
        await api.appRestart();
      } catch {
        // The button stays; pressing it again tries again.
      }
    },

    async revealLog() {
      try {
        set({ logPath: await api.installLogReveal() });
      } catch (error) {
        deps.logError("install log reveal failed:", error);
        set({ logPath: kRevealFailed });
      }
    },
  }));
}

export function useUpdates<T>(store: UpdatesStore, select: (state: UpdatesState) => T): T {
  return useStore(store, select);
}
