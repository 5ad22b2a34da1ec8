import type { CliPinCheck, CliStatus, Identity } from "../backend/records";

// The start-up sequence: the tool exists, is at the pinned version, and is paired.

export type Stage = "checking" | "unsupported" | "installing" | "install_error" | "syncing_cli" | "pairing" | "ready";

export interface CliPin {
  expected: string;
  current: string | null;
}

export interface BootstrapState {
  stage: Stage;
  identity: Identity | null;
  cliStale: boolean;
  cliPin: CliPin | null;
  cliError: string | null;
}

export const initialBootstrapState: BootstrapState = {
  stage: "checking",
  identity: null,
  cliStale: false,
  cliPin: null,
  cliError: null,
};

export interface BootstrapDeps {
  cliStatus(): Promise<CliStatus>;
  cliInstall(): Promise<unknown>;
  cliEnsurePinned(): Promise<CliPinCheck>;
  identityGet(): Promise<Identity>;
  formatError(error: unknown): string;
}

// Applies a change and says whether this run is still the current one; a run that was
// overtaken by a newer one stops instead of writing over the newer run's stages.
export type Apply = (patch: Partial<BootstrapState>) => boolean;

export function pinFromCheck(check: CliPinCheck): Pick<BootstrapState, "cliStale" | "cliPin"> {
  const stale = !check.satisfied && check.action !== "skipped";
  return { cliStale: stale, cliPin: stale ? { expected: check.pinned, current: check.current } : null };
}

// Rejects when cli_status or identity_get fails: the stage screen stays where it stands
// and the caller reports the error.
export async function runBootstrap(deps: BootstrapDeps, apply: Apply): Promise<void> {
  const status = await deps.cliStatus();
  if (!status.platform.supported) {
    apply({ stage: "unsupported" });
    return;
  }
  if (!status.installed) {
    if (!apply({ stage: "installing" })) return;
    try {
      await deps.cliInstall();
    } catch (error) {
      apply({ stage: "install_error", cliError: deps.formatError(error) });
      return;
    }
    if (!apply({ cliError: null })) return;
  }

  if (!apply({ stage: "syncing_cli" })) return;
  let pin: Pick<BootstrapState, "cliStale" | "cliPin">;
  try {
    pin = pinFromCheck(await deps.cliEnsurePinned());
  } catch {
    // An unmet pin never blocks the app: the banner reports it.
    pin = { cliStale: true, cliPin: null };
  }
  if (!apply(pin)) return;

  const identity = await deps.identityGet();
  apply({ identity, stage: identity.state === "paired" ? "ready" : "pairing" });
}
