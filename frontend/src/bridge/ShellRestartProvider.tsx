import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";

import { kPlainLaunch, liveBridgeCommands, type BridgeCommands } from "./bridge_commands";

// The window's "a policy changed since the bridge last started" flag, shared by the
// bridge card and every policy pane, and the restart that applies the change.
export interface ShellRestart {
  dirty: boolean;
  markPolicyChanged(): void;
  // Stops and starts a running bridge; a stopped one only loses the flag. A failing
  // step rejects and leaves the flag set.
  restart(): Promise<void>;
  clearDirty(): void;
  commands: Pick<BridgeCommands, "agentShellStatus" | "agentShellStart" | "agentShellStop">;
}

const ShellRestartContext = createContext<ShellRestart | null>(null);

export const kRestartPauseMs = 300;
const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export interface ShellRestartProviderProps {
  children?: ReactNode;
  commands?: ShellRestart["commands"];
  wait?: (ms: number) => Promise<void>;
}

export function ShellRestartProvider({ children, commands = liveBridgeCommands, wait = pause }: ShellRestartProviderProps) {
  const [dirty, setDirty] = useState(false);
  const markPolicyChanged = useCallback(() => setDirty(true), []);
  const clearDirty = useCallback(() => setDirty(false), []);
  const restart = useCallback(async () => {
    const status = await commands.agentShellStatus();
    if (status.running) {
      await commands.agentShellStop();
      await wait(kRestartPauseMs);
      await commands.agentShellStart(kPlainLaunch);
    }
    setDirty(false);
  }, [commands, wait]);
  const value = useMemo(
    () => ({ dirty, markPolicyChanged, restart, clearDirty, commands }),
    [dirty, markPolicyChanged, restart, clearDirty, commands],
  );
  return <ShellRestartContext.Provider value={value}>{children}</ShellRestartContext.Provider>;
}

export function useShellRestart(): ShellRestart {
  const value = useContext(ShellRestartContext);
  if (value === null) throw new Error("useShellRestart must be used within ShellRestartProvider");
  return value;
}
