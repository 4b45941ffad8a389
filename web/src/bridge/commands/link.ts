// The keyboard link: serial and Bluetooth LE, the USB driver and port repair.
// One wrapper per native command, named after it; replies get their types where the pages read them.
import { bridge } from "../index";

export const transportClose = <T = unknown>(connectionId?: unknown): Promise<T> => bridge().invoke<T>("transport_close", { connectionId });
export const serialLastPort = <T = unknown>(): Promise<T> => bridge().invoke<T>("serial_last_port");
export const serialConnect = <T = unknown>(id: unknown): Promise<T> => bridge().invoke<T>("serial_connect", { id });
export const serialListDevices = <T = unknown>(): Promise<T> => bridge().invoke<T>("serial_list_devices");
export const gattListDevices = <T = unknown>(): Promise<T> => bridge().invoke<T>("gatt_list_devices");
export const gattConnect = <T = unknown>(id: unknown): Promise<T> => bridge().invoke<T>("gatt_connect", { id });
export const serialDriverIssue = <T = unknown>(): Promise<T> => bridge().invoke<T>("serial_driver_issue");
export const serialRepairNeeded = <T = unknown>(): Promise<T> => bridge().invoke<T>("serial_repair_needed");
export const installUsbserDriver = <T = unknown>(): Promise<T> => bridge().invoke<T>("install_usbser_driver");
export const serialRepairGhosts = <T = unknown>(): Promise<T> => bridge().invoke<T>("serial_repair_ghosts");
