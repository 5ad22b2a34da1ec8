import { useCallback, useEffect, useRef, useState } from "react";

import { commands } from "../backend/commands";
import { formatCliError } from "../backend/errors";
import { reportAppError } from "../backend/events";
import { initialBootstrapState, runBootstrap, type BootstrapDeps, type BootstrapState } from "./bootstrap";

export const liveBootstrapDeps: BootstrapDeps = {
  cliStatus: () => commands.cliStatus(),
  cliInstall: () => commands.cliInstall(),
  cliEnsurePinned: () => commands.cliEnsurePinned(),
  identityGet: () => commands.identityGet(),
  formatError: formatCliError,
};

export interface Bootstrap extends BootstrapState {
  refresh: () => void;
}

// Runs the sequence on the next tick after mount and again on each refresh. Only the
// latest run writes the state; a re-run does not go back to "checking".
export function useBootstrap(
  deps: BootstrapDeps = liveBootstrapDeps,
  report: (error: unknown) => void = reportAppError,
): Bootstrap {
  const [state, setState] = useState<BootstrapState>(initialBootstrapState);
  const generation = useRef(0);
  const mounted = useRef(true);

  const refresh = useCallback(() => {
    generation.current += 1;
    const run = generation.current;
    const apply = (patch: Partial<BootstrapState>) => {
      if (!mounted.current || run !== generation.current) return false;
      setState((current) => ({ ...current, ...patch }));
      return true;
    };
    runBootstrap(deps, apply).catch((error: unknown) => {
      if (mounted.current && run === generation.current) report(error);
    });
  }, [deps, report]);

  useEffect(() => {
    mounted.current = true;
    const timer = setTimeout(refresh, 0);
    return () => {
      mounted.current = false;
      clearTimeout(timer);
    };
  }, [refresh]);

  return { ...state, refresh };
}
