// Thin wrappers of the device link's commands; each gives back the command's result or its
// rejection unchanged (mostly a user text the page shows as it is).
import { bridge } from "../bridge";

export interface DeviceEntry {
  label: string;
  /** The port name, which serial_connect takes back. */
  id: string;
  kind: "studio" | "monitor" | "busy" | "other";
  /** A user text, or null; containing "监控" means the agent monitor holds the port. */
  busyReason: string | null;
  connected: boolean;
}

export const list_devices = () => bridge().invoke<DeviceEntry[]>("serial_list_devices");
export const serial_last_port = () => bridge().invoke<string | null>("serial_last_port");
export const install_usbser_driver = () => bridge().invoke<string>("install_usbser_driver");
export const serial_driver_issue = () => bridge().invoke<boolean>("serial_driver_issue");
export const serial_repair_needed = () => bridge().invoke<boolean>("serial_repair_needed");
export const serial_repair_ghosts = () => bridge().invoke<string>("serial_repair_ghosts");
