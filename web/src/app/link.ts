// The page's keyboard link, made of the RPC client, its transports and the notification bus.
// The client and its message code load with the first connection, not with the first screen.
import { emitter } from "../rpc/bus";
import { TRANSPORTS } from "../rpc/transport";
import { bridge } from "../bridge";
import { gattListDevices, serialLastPort, serialListDevices } from "../bridge/commands";
import { connectAppGatt } from "../rpc/transport_gatt";
import { connectAppSerial } from "../rpc/transport_serial";
import type { KeyboardLink } from "./keyboardLink";

const rpcClient = () => import("../rpc/client");

export const keyboardLink: KeyboardLink = {
  transports: [...TRANSPORTS],
  connect: async (transport, setters, signal, onFailure, onVersion) =>
    (await rpcClient()).connect(transport, { ...setters, signal, onFailure, onVersion }),
  getLockState: async (conn) =>
    (await (await rpcClient()).call_rpc(conn, { core: { getLockState: true } })).core?.getLockState,
  getDeviceInfo: async (conn) =>
    (await (await rpcClient()).call_rpc(conn, { core: { getDeviceInfo: true } })).core?.getDeviceInfo,
  closeRequests: (conn) => conn.request_writable.close(),
  subscribe: (name, handler) => {
    emitter.on(name, handler);
    return () => void emitter.off(name, handler);
  },
  channels: {
    serial: { listDevices: serialListDevices, lastId: serialLastPort, open: connectAppSerial, label: "USB" },
    // The desktop program keeps no last Bluetooth device: the session remembers it.
    bluetooth: bridge().native
      ? { listDevices: gattListDevices, lastId: async () => null, open: connectAppGatt, label: "Bluetooth" }
      : undefined,
  },
};
