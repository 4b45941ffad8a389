// Control of the agent monitor.
// One wrapper per native command, named after it; replies get their types where the pages read them.
import { bridge } from "../index";

export const monitorInstall = <T = unknown>(): Promise<T> => bridge().invoke<T>("monitor_install");
export const monitorStatus = <T = unknown>(): Promise<T> => bridge().invoke<T>("monitor_status");
export const monitorStart = <T = unknown>(): Promise<T> => bridge().invoke<T>("monitor_start");
export const monitorStop = <T = unknown>(): Promise<T> => bridge().invoke<T>("monitor_stop");
export const monitorSetMode = <T = unknown>(mode: unknown): Promise<T> => bridge().invoke<T>("monitor_set_mode", { mode });
export const monitorPushMapping = <T = unknown>(mapping: unknown): Promise<T> => bridge().invoke<T>("monitor_push_mapping", { mapping });
export const monitorExportDiagnostics = <T = unknown>(): Promise<T> => bridge().invoke<T>("monitor_export_diagnostics");
export const monitorCheckIntegrity = <T = unknown>(): Promise<T> => bridge().invoke<T>("monitor_check_integrity");
export const monitorUninstall = <T = unknown>(): Promise<T> => bridge().invoke<T>("monitor_uninstall");
export const activateSlot = <T = unknown>(slot: unknown): Promise<T> => bridge().invoke<T>("activate_slot", { slot });
