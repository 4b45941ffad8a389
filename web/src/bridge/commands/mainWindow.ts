// The main window.
// One wrapper per native command, named after it; replies get their types where the pages read them.
import { bridge } from "../index";

export const mainWindowShow = <T = unknown>(): Promise<T> => bridge().invoke<T>("main_window_show");
export const mainWindowToggle = <T = unknown>(): Promise<T> => bridge().invoke<T>("main_window_toggle");
export const mainWindowVisible = <T = unknown>(): Promise<T> => bridge().invoke<T>("main_window_visible");
