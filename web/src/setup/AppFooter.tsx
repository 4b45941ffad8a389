// The main window's one-line footer.
import { PACKAGE_VERSION } from "./clientPlatform";

export const MAKER_LINE = "© Dorvalink · Dorvalink Studio";

export function AppFooter() {
  return (
    <footer className="dv-footer">
      <span>{MAKER_LINE}</span>
      <span className="dv-footer__version">v{PACKAGE_VERSION}</span>
    </footer>
  );
}
