import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./app/ui/theme";
import { transportClose } from "./bridge/commands";
import { LanguageProvider } from "./i18n";
import { FloatingDetailWindow, FloatingWindow } from "./dashboard";
import { App } from "./app/App";
import { ErrorBoundary } from "./app/ErrorBoundary";
import { ToastProvider } from "./app/ui/Toasts";
import { isFloatingWindow, windowKind } from "./app/roles";

if (isFloatingWindow) document.body.classList.add("dv-floating");

// A reload must not inherit a device link the native side still holds from the page before.
if (!isFloatingWindow) {
  try {
    transportClose().catch(() => {});
  } catch {
    // No shell: nothing to close.
  }
}

const Root = windowKind === "floating" ? FloatingWindow : windowKind === "floating-detail" ? FloatingDetailWindow : App;

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ToastProvider>
      <LanguageProvider>
        <ErrorBoundary>
          <Root />
        </ErrorBoundary>
      </LanguageProvider>
    </ToastProvider>
  </StrictMode>,
);
