import { StrictMode, Suspense, lazy } from "react";
import { createRoot } from "react-dom/client";
import "./app/ui/theme";
import { transportClose } from "./bridge/commands";
import { LanguageProvider } from "./i18n";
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

// Each role loads only what it draws: the capsule and the card never load the editor.
const Root =
  windowKind === "floating"
    ? lazy(() => import("./floating/capsule/FloatingWindow").then((m) => ({ default: m.FloatingWindow })))
    : windowKind === "floating-detail"
      ? lazy(() => import("./floating/card/FloatingDetailWindow").then((m) => ({ default: m.FloatingDetailWindow })))
      : lazy(() => import("./app/App").then((m) => ({ default: m.App })));

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <LanguageProvider>
      <ToastProvider>
        <ErrorBoundary>
          <Suspense fallback={null}>
            <Root />
          </Suspense>
        </ErrorBoundary>
      </ToastProvider>
    </LanguageProvider>
  </StrictMode>,
);
