import type { Translate } from "../../i18n";
import type { ShowToastOptions, ToastKind } from "../ui/Toasts";
import type { KeyboardLink } from "../keyboardLink";

/**
 * What the connection store needs from the page around it. The texts, the toast and the clean-up
 * callback follow the latest render; the store reads them at the moment it uses them.
 */
export interface ConnectionEnv {
  link: KeyboardLink;
  /** Inside the desktop program; a plain browser never reconnects on its own. */
  native: boolean;
  userAgent: string;
  t: Translate;
  showToast: (message: string, kind?: ToastKind, options?: ShowToastOptions) => void;
  /** The connection became none: whatever belonged to it (the edit history) is dropped. */
  onConnectionCleared: () => void;
}
