// What the shell itself answers: its built-in operations (named "group.operation") and the page
// bridge's own hold on its window.
import { bridge } from "../index";

/** The application's version; fails outside the desktop program. */
export const appVersion = (): Promise<string> => bridge().invoke<string>("app.version");
/** While held, the shell refuses every request to close the calling window. */
export const guardWindowClose = (guard: boolean): Promise<void> =>
  bridge().invoke<void>("bridge.close_guard", { guard });
