import type { ReactNode } from "react";
import { render } from "@testing-library/react";
import { App } from "../../src/app/App";
import { KeyboardLinkContext, type KeyboardLink } from "../../src/app/keyboardLink";
import { ToastProvider } from "../../src/app/ui/Toasts";
import { LanguageProvider } from "../../src/i18n";

/** The whole window over a test's keyboard link; `beside` sits inside the language provider. */
export function renderApp(link: KeyboardLink, beside: ReactNode = null) {
  return render(
    <LanguageProvider>
      {beside}
      <ToastProvider>
        <KeyboardLinkContext.Provider value={link}>
          <App />
        </KeyboardLinkContext.Provider>
      </ToastProvider>
    </LanguageProvider>,
  );
}
