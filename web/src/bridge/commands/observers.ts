// The Trae and DeepSeek desktop observers.
// One wrapper per native command, named after it; replies get their types where the pages read them.
import { bridge } from "../index";

export const deepseekObserverStatus = <T = unknown>(): Promise<T> => bridge().invoke<T>("deepseek_observer_status");
export const deepseekObserverInstall = <T = unknown>(cliPath?: unknown): Promise<T> => bridge().invoke<T>("deepseek_observer_install", { cliPath });
export const deepseekObserverUninstall = <T = unknown>(cliPath?: unknown): Promise<T> => bridge().invoke<T>("deepseek_observer_uninstall", { cliPath });
export const deepseekObserverCreateShortcut = <T = unknown>(): Promise<T> => bridge().invoke<T>("deepseek_observer_create_shortcut");
export const deepseekObserverLaunchMonitored = <T = unknown>(): Promise<T> => bridge().invoke<T>("deepseek_observer_launch_monitored");
export const deepseekObserverRemoveShortcut = <T = unknown>(): Promise<T> => bridge().invoke<T>("deepseek_observer_remove_shortcut");
export const traeObserverStatus = <T = unknown>(): Promise<T> => bridge().invoke<T>("trae_observer_status");
export const traeObserverStart = <T = unknown>(exePath?: unknown): Promise<T> => bridge().invoke<T>("trae_observer_start", { exePath });
export const traeObserverUninstall = <T = unknown>(): Promise<T> => bridge().invoke<T>("trae_observer_uninstall");
export const traeObserverCreateShortcut = <T = unknown>(): Promise<T> => bridge().invoke<T>("trae_observer_create_shortcut");
export const traeObserverRemoveShortcut = <T = unknown>(): Promise<T> => bridge().invoke<T>("trae_observer_remove_shortcut");
