// The application Bluetooth LE transport: bytes relayed through the desktop program's GATT link,
// with the same client, events and ids as over serial.
import { gattConnect } from "../bridge/commands";
import type { TransportHandle } from "./transport";
import { openNativeLink } from "./transport_native";

/** Opens the keyboard `entry.id` (a device id text of the Bluetooth device list) after closing whatever link is active. */
export function connectAppGatt(entry: { id: string; label: string }): Promise<TransportHandle> {
  return openNativeLink(entry.label, { channel: "bluetooth", id: entry.id }, () => gattConnect(entry.id));
}
