// The Trae and DeepSeek desktop observers.
// One wrapper per native command, named after it; a failing command rejects with its text unchanged.
// An optional path goes trimmed, or as null when absent or blank.
import { bridge } from "../index";

/** The reply of every Trae observer command. */
export interface TraeObserverStatus {
  supported: boolean;
  /** The observer's settings file holds a record. */
  installed: boolean;
  /** Installed, Trae runs, and its Agent page answers on the recorded port. */
  active: boolean;
  shortcutInstalled: boolean;
  /** The Trae executable a launch without a path would use; null when none is found. */
  exePath: string | null;
}

/** The reply of every DeepSeek observer command. */
export interface DeepSeekObserverStatus {
  supported: boolean;
  /** The observer is registered in the desktop profile. */
  installed: boolean;
  needsUpdate: boolean;
  navigationShortcutInstalled: boolean;
  navigationActive: boolean;
  /** The detected "dsh.cmd"; null when none was found. */
  cliPath: string | null;
}

function optionalPath(path: string | null | undefined): string | null {
  const trimmed = path?.trim();
  return trimmed ? trimmed : null;
}

const ds = (command: string, args?: Record<string, unknown>) => bridge().invoke<DeepSeekObserverStatus>(command, args);
const trae = (command: string, args?: Record<string, unknown>) => bridge().invoke<TraeObserverStatus>(command, args);

export const deepseekObserverStatus = () => ds("deepseek_observer_status");
export const deepseekObserverInstall = (cliPath?: string | null) =>
  ds("deepseek_observer_install", { cliPath: optionalPath(cliPath) });
export const deepseekObserverUninstall = (cliPath?: string | null) =>
  ds("deepseek_observer_uninstall", { cliPath: optionalPath(cliPath) });
export const deepseekObserverCreateShortcut = () => ds("deepseek_observer_create_shortcut");
export const deepseekObserverLaunchMonitored = () => ds("deepseek_observer_launch_monitored");
export const deepseekObserverRemoveShortcut = () => ds("deepseek_observer_remove_shortcut");
export const traeObserverStatus = () => trae("trae_observer_status");
export const traeObserverStart = (exePath?: string | null) =>
  trae("trae_observer_start", { exePath: optionalPath(exePath) });
export const traeObserverUninstall = () => trae("trae_observer_uninstall");
export const traeObserverCreateShortcut = () => trae("trae_observer_create_shortcut");
export const traeObserverRemoveShortcut = () => trae("trae_observer_remove_shortcut");
