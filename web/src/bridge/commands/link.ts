// The keyboard link: serial and Bluetooth LE, the USB driver and port repair.
// One wrapper per native command, named after it; each gives back the command's reply or its rejection
// unchanged (mostly a user text the page shows as it is).
import { bridge, type Unlisten } from "../index";

/** One device the native side offers for a link. */
export interface DeviceEntry {
  label: string;
  /** The port name (serial) or the device id text (Bluetooth LE), which the connect command takes back. */
  id: string;
  kind: "studio" | "monitor" | "busy" | "other";
  /** A user text, or null. */
  busyReason: string | null;
  connected: boolean;
  /** Why the port is busy, as data (busyReason is its text): absent when there is nothing to say. */
  busyCause?: BusyCause;
}

export type BusyCause = "connected" | "monitor" | "noAccess" | "held" | "other";

/** The link's id: a positive integer, unique within one run of the desktop program. */
export type ConnectionId = number;

export interface ConnectionData {
  connectionId: ConnectionId;
  /** The received bytes, each 0-255. */
  data: number[];
}

export interface ConnectionDisconnected {
  connectionId: ConnectionId;
  /** Set when the user ended the link outside the page (the tray's "disconnect"): not a lost cable. */
  byUser?: boolean;
}

/** Closes the active link, or only the link `connectionId` when it is still the active one. Replies null. */
export const transportClose = (connectionId?: ConnectionId): Promise<null> =>
  bridge().invoke<null>("transport_close", connectionId === undefined ? {} : { connectionId });
/** `frame` is the raw body: the connection id as 8 bytes little-endian, then the bytes to send. */
export const transportSendData = (frame: Uint8Array): Promise<null> =>
  bridge().invoke<null>("transport_send_data", frame);
export const serialLastPort = (): Promise<string | null> => bridge().invoke<string | null>("serial_last_port");
/** Opens the serial port `entry.id` (other keys are ignored there); replies the new link's connection id. */
export const serialConnect = (entry: { id: string; label?: string }): Promise<ConnectionId> =>
  bridge().invoke<ConnectionId>("serial_connect", { ...entry });
export const serialListDevices = (): Promise<DeviceEntry[]> => bridge().invoke<DeviceEntry[]>("serial_list_devices");
export const gattListDevices = (): Promise<DeviceEntry[]> => bridge().invoke<DeviceEntry[]>("gatt_list_devices");
/** Opens the Bluetooth LE keyboard `id` (a device id text from `gattListDevices`); replies the connection id. */
export const gattConnect = (id: string): Promise<ConnectionId> => bridge().invoke<ConnectionId>("gatt_connect", { id });
export const serialDriverIssue = (): Promise<boolean> => bridge().invoke<boolean>("serial_driver_issue");
export const serialRepairNeeded = (): Promise<boolean> => bridge().invoke<boolean>("serial_repair_needed");
/** Starts the privileged driver install; replies a status text once it has started. */
export const installUsbserDriver = (): Promise<string> => bridge().invoke<string>("install_usbser_driver");
/** Runs the port repair and replies its report text. */
export const serialRepairGhosts = (): Promise<string> => bridge().invoke<string>("serial_repair_ghosts");

export const onConnectionData = (handler: (payload: ConnectionData) => void): Promise<Unlisten> =>
  bridge().listen<ConnectionData>("connection_data", handler);
export const onConnectionDisconnected = (handler: (payload: ConnectionDisconnected) => void): Promise<Unlisten> =>
  bridge().listen<ConnectionDisconnected>("connection_disconnected", handler);
