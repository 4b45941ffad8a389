// What the RPC client needs of a link to the keyboard, and the ways the page can open one.
import { bridge } from "../bridge";
import { gattListDevices, serialListDevices, type DeviceEntry } from "../bridge/commands";
import { connectAppGatt } from "./transport_gatt";
import { connectAppSerial } from "./transport_serial";
import { connectWebSerial, hasWebSerial } from "./transport_web_serial";

/** How the desktop program reaches a keyboard. */
export type LinkChannel = "serial" | "bluetooth";

/** An open keyboard link: two byte streams and an abort control. It knows nothing of frames. */
export interface TransportHandle {
  /** Names the device. */
  label: string;
  /** For a link the desktop program holds: its channel and the device entry's id, to reconnect to. */
  link?: { channel: LinkChannel; id: string };
  /** Aborting it closes the link, with an optional reason. */
  abortController: AbortController;
  /** The received bytes, in arrival order; ends when the link ends. */
  readable: ReadableStream<Uint8Array>;
  /** Sends each block in order; a write completes when the block has been handed to the link. */
  writable: WritableStream<Uint8Array>;
  /** True once the user ended the link outside the page (the tray's "disconnect"); absent where no one can. */
  endedByUser?: () => boolean;
}

/** Either a device picked from a list (inside the desktop program) or one the browser lets the user choose. */
export type TransportEntry =
  | {
      label: string;
      channel?: LinkChannel;
      pick_and_connect: {
        list: () => Promise<DeviceEntry[]>;
        connect: (entry: { id: string; label: string }) => Promise<TransportHandle>;
      };
      connect?: undefined;
    }
  | { label: string; connect: () => Promise<TransportHandle>; pick_and_connect?: undefined; channel?: undefined };

/** The transports for where the page runs now (the shell's bridge, Web Serial, or none). */
export function available_transports(): TransportEntry[] {
  if (bridge().native) {
    return [
      {
        label: "有线.改键口",
        channel: "serial",
        pick_and_connect: { list: serialListDevices, connect: connectAppSerial },
      },
      { label: "蓝牙", channel: "bluetooth", pick_and_connect: { list: gattListDevices, connect: connectAppGatt } },
    ];
  }
  if (hasWebSerial()) return [{ label: "USB", connect: connectWebSerial }];
  return [];
}

/** Fixed when the page loads. */
export const TRANSPORTS: readonly TransportEntry[] = available_transports();
