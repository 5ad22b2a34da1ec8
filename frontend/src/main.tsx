// The base style sheets come before any screen's, so that a screen's own rules win over
// the shared ones they refine (a dialog's width over the plain modal's).
import "./styles.css";
import "./ui/ui.css";
import "./shell/shell.css";
import { StrictMode } from "react";

import { App } from "./App";
import { reportAppError } from "./backend/events";
import { I18nProvider } from "./i18n";
import { createPageRoot } from "./page_root";
import { ErrorBoundary } from "./ui/ErrorBoundary";
import { installModalFocus } from "./ui/modal_focus";
import { installUncaughtCapture } from "./ui/uncaught";

installUncaughtCapture(window, reportAppError);
installModalFocus(document);

const root = document.getElementById("root");
if (root) {
  createPageRoot(root).render(
    <StrictMode>
      <ErrorBoundary>
        <I18nProvider>
          <App />
        </I18nProvider>
      </ErrorBoundary>
    </StrictMode>,
  );
}
