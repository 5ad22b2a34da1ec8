import { useEffect } from "react";

import { SettingsShell } from "./account/SettingsShell";
import { ShellRestartProvider } from "./bridge/ShellRestartProvider";
import { ChatEventHost } from "./chat/store";
import { CreditHost } from "./credit/CreditHost";
import { LinkViewerPanel } from "./links/LinkViewerPanel";
import { MigrationDialog } from "./migration/MigrationDialog";
import { ReferralDialog } from "./referral/ReferralDialog";
import { sessionStore } from "./session/session";
import type { SessionStore } from "./session/session_store";
import { FloatingChat } from "./shell/FloatingChat";
import { Gate, liveGateDeps, type GateDeps } from "./shell/Gate";
import { settingsPanelStore } from "./shell/settings_panel_store";
import { useSettingsShortcut } from "./shell/settings_shortcut";
import { useChromeInsets } from "./shell/useChromeInsets";
import { ThemeApplier } from "./theme";
import { ToastView } from "./ui/ToastView";
import { AgentWalletDialog } from "./wallet/AgentWalletDialog";

export interface AppProps {
  hash?: string;
  session?: SessionStore;
  gateDeps?: GateDeps;
}

// Both windows poll the session; each page has its own store.
function useSessionInit(session: SessionStore): void {
  useEffect(() => session.getState().init(), [session]);
}

const openGeneralSettings = () => settingsPanelStore.getState().open("general");

function MainWindow({ session, gateDeps }: { session: SessionStore; gateDeps: GateDeps }) {
  useSessionInit(session);
  useChromeInsets();
  useSettingsShortcut(openGeneralSettings);
  return (
    <ShellRestartProvider>
      <ThemeApplier />
      <ChatEventHost />
      <Gate deps={gateDeps} session={session} />
      <SettingsShell />
      <ReferralDialog />
      <MigrationDialog />
      <CreditHost />
      <AgentWalletDialog />
      <LinkViewerPanel />
      <ToastView />
    </ShellRestartProvider>
  );
}

// The floating chat window: one conversation, no gate, no dialogs.
function FloatingWindow({ session, hash }: { session: SessionStore; hash: string }) {
  useSessionInit(session);
  // The style sheet draws this page as a rounded panel on a clear window.
  useEffect(() => {
    document.documentElement.classList.add("floating-chat");
    return () => document.documentElement.classList.remove("floating-chat");
  }, []);
  return (
    <ShellRestartProvider>
      <ThemeApplier />
      <ChatEventHost />
      <FloatingChat hash={hash} />
      <ToastView />
    </ShellRestartProvider>
  );
}

export function App({ hash = window.location.hash, session = sessionStore, gateDeps = liveGateDeps }: AppProps) {
  if (hash.startsWith("#floating-chat")) return <FloatingWindow session={session} hash={hash} />;
  return <MainWindow session={session} gateDeps={gateDeps} />;
}
