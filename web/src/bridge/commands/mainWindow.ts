// The main window.
// One wrapper per native command, named after it; replies get their types where the pages read them.
import { bridge } from "../index";

export const mainWindowShow = <T = unknown>(): Promise<T> => bridge().invoke<T>("main_window_show");
export const mainWindowToggle = <T = unknown>(): Promise<T> => bridge().invoke<T>("main_window_toggle");
export const mainWindowVisible = <T = unknown>(): Promise<T> => bridge().invoke<T>("main_window_visible");

/** The page's answer to "main_window_close_requested": the user is being asked, stays, or quits. */
export type CloseAnswer = "asking" | "stay" | "quit";
export const mainWindowCloseAnswer = (answer: CloseAnswer): Promise<null> =>
  bridge().invoke<null>("main_window_close_answer", { answer });
