// Control of the agent monitor.
// One wrapper per native command, named after it; a failing command rejects with its text unchanged.
import { bridge } from "../index";

/** The reply of the monitor commands. `mode` is the trimmed, lower-cased mode file, else "codex". */
export interface MonitorStatus {
  installed: boolean;
  /** The monitor's port accepts a connection and a monitor process exists. */
  running: boolean;
  version: string;
  mode: string;
}

export interface MonitorIntegrity {
  ok: boolean;
  missing: string[];
  modified: string[];
}

/** "monitor_progress" payloads, sent while `monitorStart` or `monitorSetMode` makes sure the monitor runs. */
export type MonitorProgress = "checking" | "replacing" | "starting";
export const MONITOR_PROGRESS_EVENT = "monitor_progress";

/** Layer id (decimal text) -> harness id. */
export type MonitorMapping = Record<string, string>;

export const monitorInstall = <T = unknown>(): Promise<T> => bridge().invoke<T>("monitor_install");
export const monitorStatus = (): Promise<MonitorStatus> => bridge().invoke<MonitorStatus>("monitor_status");
export const monitorStart = (): Promise<MonitorStatus> => bridge().invoke<MonitorStatus>("monitor_start");
export const monitorStop = (): Promise<MonitorStatus> => bridge().invoke<MonitorStatus>("monitor_stop");
export const monitorSetMode = (mode: string): Promise<MonitorStatus> =>
  bridge().invoke<MonitorStatus>("monitor_set_mode", { mode });
export const monitorPushMapping = (mapping: MonitorMapping): Promise<null> =>
  bridge().invoke<null>("monitor_push_mapping", { mapping });
/** Resolves with the path of the diagnostics archive. */
export const monitorExportDiagnostics = (): Promise<string> => bridge().invoke<string>("monitor_export_diagnostics");
export const monitorCheckIntegrity = (): Promise<MonitorIntegrity> =>
  bridge().invoke<MonitorIntegrity>("monitor_check_integrity");
export const monitorUninstall = <T = unknown>(): Promise<T> => bridge().invoke<T>("monitor_uninstall");
/** Opens the task of slot 0 to 3 in its agent application. */
export const activateSlot = (slot: number): Promise<null> => bridge().invoke<null>("activate_slot", { slot });
