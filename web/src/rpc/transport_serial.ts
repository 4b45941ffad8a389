// The application serial transport: bytes relayed through the desktop program's serial link.
import { serialConnect } from "../bridge/commands";
import type { TransportHandle } from "./transport";
import { openNativeLink } from "./transport_native";

export { asError, send_data_frame } from "./transport_native";

/**
 * Opens the port `entry.id` (a DeviceEntry, or any {id, label}) after closing whatever link is
 * active. A rejection of "serial_connect" reaches the caller unchanged.
 */
export function connectAppSerial(entry: { id: string; label: string }): Promise<TransportHandle> {
  return openNativeLink(entry.label, { channel: "serial", id: entry.id }, () => serialConnect(entry));
}
