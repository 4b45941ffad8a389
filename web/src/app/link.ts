// The page's keyboard link: device commands through the bridge; the RPC side is plugged in below.
import { bridge } from "../bridge";
import type { DeviceEntry, KeyboardLink, Transport, TransportHandle } from "./keyboardLink";

export const APP_SERIAL_LABEL = "有线.改键口";

const listDevices = () => bridge().invoke<DeviceEntry[]>("serial_list_devices");
const lastPort = () => bridge().invoke<string | null>("serial_last_port");

const notReady = () => Promise.reject(new Error("Keyboard RPC client unavailable"));

const openSerial = (_entry: { id: string; label: string }): Promise<TransportHandle> => notReady();

function pageTransports(): Transport[] {
  if (bridge().native) return [{ label: APP_SERIAL_LABEL, pick_and_connect: { list: listDevices, connect: openSerial } }];
  return [];
}

export const keyboardLink: KeyboardLink = {
  transports: pageTransports(),
  connect: () => notReady(),
  getLockState: () => notReady(),
  getDeviceInfo: () => notReady(),
  closeRequests: () => Promise.resolve(),
  subscribe: () => () => {},
  listDevices,
  lastPort,
  openSerial,
};
