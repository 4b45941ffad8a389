// The page's keyboard link, made of the RPC client, its transports and the notification bus.
import { call_rpc, connect } from "../rpc/client";
import { emitter } from "../rpc/bus";
import { TRANSPORTS } from "../rpc/transport";
import { serialLastPort, serialListDevices } from "../bridge/commands";
import { connectAppSerial } from "../rpc/transport_serial";
import type { KeyboardLink } from "./keyboardLink";

export const keyboardLink: KeyboardLink = {
  transports: [...TRANSPORTS],
  connect: (transport, setters, signal, onFailure, onVersion) =>
    connect(transport, { ...setters, signal, onFailure, onVersion }),
  getLockState: async (conn) => (await call_rpc(conn, { core: { getLockState: true } })).core?.getLockState,
  getDeviceInfo: async (conn) => (await call_rpc(conn, { core: { getDeviceInfo: true } })).core?.getDeviceInfo,
  closeRequests: (conn) => conn.request_writable.close(),
  subscribe: (name, handler) => {
    emitter.on(name, handler);
    return () => void emitter.off(name, handler);
  },
  listDevices: serialListDevices,
  lastPort: serialLastPort,
  openSerial: connectAppSerial,
};
