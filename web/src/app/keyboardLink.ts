// What the main window needs of the keyboard link: the transports, the handshake, single requests and the
// notification bus. The RPC client implements it; tests hand `App` a fake through `KeyboardLinkContext`.
import { createContext, useContext } from "react";
import type { TransportEntry as Transport, TransportHandle } from "../rpc/transport";
import type { ReconnectChannel } from "./reconnect";
import type { HandshakeFailure, RpcConnectionHandle as RpcConnection } from "../rpc/client";

export type { DeviceEntry } from "../bridge/commands";
export type { TransportHandle, TransportEntry as Transport } from "../rpc/transport";
export type { HandshakeFailure, RpcConnectionHandle as RpcConnection } from "../rpc/client";

export interface Battery {
  level: number;
  valid: boolean;
}

export interface DeviceInfo {
  name?: string;
  serialNumber?: Uint8Array;
  version?: string;
  batteryLevel?: number;
  batteryValid?: boolean;
}

export interface HandshakeSetters {
  setConnection: (conn: RpcConnection | null) => void;
  setDeviceName: (name: string | null) => void;
  setSerialNumber: (serial: string | null) => void;
  setFirmwareVersion: (version: string | null) => void;
  setBattery: (battery: Battery | null) => void;
}

export const CORE_LOCK_STATE_LOCKED = 0;
export const CORE_LOCK_STATE_UNLOCKED = 1;
export type LockState = number;

export interface KeyboardLink {
  /** The ways this page can reach a keyboard, fixed when the page loads. */
  transports: readonly Transport[];
  /** The handshake on a freshly opened transport; true when the keyboard answered. */
  connect: (
    transport: TransportHandle,
    setters: HandshakeSetters,
    signal: AbortSignal,
    onFailure: (reason: HandshakeFailure) => void,
    onVersion: (version: string) => void,
  ) => Promise<boolean>;
  /** `getLockState`; undefined when the answer holds no state. */
  getLockState: (conn: RpcConnection) => Promise<LockState | undefined>;
  /** `getDeviceInfo`; undefined when the answer holds none. */
  getDeviceInfo: (conn: RpcConnection) => Promise<DeviceInfo | undefined>;
  /** Ends the connection from our side by closing its request stream. */
  closeRequests: (conn: RpcConnection) => Promise<void>;
  /** Subscribes to a notification of the bus, e.g. "rpc_notification.core.lockStateChanged". */
  subscribe: (name: string, handler: (value: unknown) => void) => () => void;
  /** Each channel's device list and opener, used by reconnection; Bluetooth only inside the desktop program. */
  channels: { serial: ReconnectChannel; bluetooth?: ReconnectChannel };
}

export const KeyboardLinkContext = createContext<KeyboardLink | null>(null);

export function useKeyboardLink(): KeyboardLink {
  const link = useContext(KeyboardLinkContext);
  if (!link) throw new Error("useKeyboardLink must be used within a KeyboardLinkContext provider");
  return link;
}
