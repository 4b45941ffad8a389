import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import "./app/ui/theme";
import { transportClose } from "./bridge/commands";
import { LanguageProvider } from "./i18n";
import { ErrorBoundary } from "./app/ErrorBoundary";
import { ToastProvider } from "./app/ui/Toasts";
import { isFloatingWindow, windowKind } from "./app/roles";
// The main window's first screen is drawn into index.html at build time; its styles come with the
// page so that they are there before any script runs.
import "./editor/editor.css";
import "./dashboard/dashboard.css";
import "./setup/setup.css";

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
const loadRoot = (): Promise<ComponentType> =>
  windowKind === "floating"
    ? import("./floating/capsule/FloatingWindow").then((m) => m.FloatingWindow)
    : windowKind === "floating-detail"
      ? import("./floating/card/FloatingDetailWindow").then((m) => m.FloatingDetailWindow)
      : import("./app/App").then((m) => m.App);

// The first commit waits for the role's view, so that it replaces the first screen drawn into the
// page with the same picture in one step (a fallback would blank the window in between).
function render(Root: ComponentType) {
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <LanguageProvider>
        <ToastProvider>
          <ErrorBoundary>
            <Root />
          </ErrorBoundary>
        </ToastProvider>
      </LanguageProvider>
    </StrictMode>,
  );
}
// A view that fails to load shows the error boundary's page, as a failed render does.
function Failed({ error }: { error: unknown }): never {
  throw error;
}
// The Chinese interface's font, which theme-boot.js loads: the app's text waits for it, as the first
// screen does, so that no Chinese text is laid out in the system's fonts meanwhile. (Only the Chinese first
// screen waits for Inter, which comes while its CJK font does.)
const cjkFont = Promise.allSettled(
  [...(document.fonts ?? [])]
    .filter((face) => face.family.replaceAll('"', "") === "Dorvalink CJK")
    .map((face) => face.loaded),
);
loadRoot().then(
  (Root) => cjkFont.then(() => render(Root)),
  (error: unknown) => render(() => <Failed error={error} />),
);
