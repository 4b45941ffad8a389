// Agent command-line tools.
// One wrapper per native command, named after it; replies get their types where the pages read them.
import { bridge } from "../index";

export const cliStatus = <T = unknown>(): Promise<T> => bridge().invoke<T>("cli_status");
export const cliInstall = <T = unknown>(harness: unknown): Promise<T> => bridge().invoke<T>("cli_install", { harness });
export const cliOpenTerminal = <T = unknown>(harness: unknown): Promise<T> => bridge().invoke<T>("cli_open_terminal", { harness });
