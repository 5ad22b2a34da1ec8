import { createContext, useContext } from "react";

import { commands } from "../../backend/commands";
import type { ToastQueue } from "../../ui/toast_queue";

export interface EnvRequestCommands {
  envGet(keys: string): Promise<unknown>;
  envPut(values: Record<string, string>): Promise<unknown>;
  actionResult(actionId: string, threadId: string, status: "completed" | "rejected"): Promise<unknown>;
}

export const liveEnvRequestCommands: EnvRequestCommands = {
  envGet: (keys) => commands.chatEnvGet({ keys }),
  envPut: (envVars) => commands.chatEnvPut({ envVars }),
  actionResult: (actionId, threadId, status) => commands.chatActionResult({ actionId, threadId, status, error: null }),
};

// What an environment request card of one conversation needs from its controller.
export interface EnvRequestScope {
  threadId: string;
  actionStatusChanged(actionId: string, status: string): void;
  commands: EnvRequestCommands;
  toasts: ToastQueue;
}

const EnvRequestContext = createContext<EnvRequestScope | null>(null);

export const EnvRequestProvider = EnvRequestContext.Provider;

// Outside a conversation (nothing to report to) cards show their state only.
export const useEnvRequestScope = (): EnvRequestScope | null => useContext(EnvRequestContext);
