import type {
  DeviceEntry,
  HandshakeFailure,
  HandshakeSetters,
  KeyboardLink,
  RpcConnection,
  TransportHandle,
} from "../../src/app/keyboardLink";

/** A Studio port in the list, not yet open. */
export const studioPort: DeviceEntry = {
  label: "Dorvalink K60",
  id: "/dev/ttyACM1",
  kind: "studio",
  busyReason: null,
  connected: false,
};

export interface FakeKeyboard {
  name: string;
  serial: string | null;
  version: string;
  battery: { level: number; valid: boolean };
  lock: number | "fail";
  answers: boolean;
  /** Why the handshake fails while `answers` is false. */
  failure: HandshakeFailure;
}

/**
 * A keyboard link for page tests: devices to list (serial and Bluetooth), a handshake that succeeds or
 * not, lock state and notifications.
 */
export function fakeLink(
  devices: DeviceEntry[] = [],
  keyboard: Partial<FakeKeyboard> = {},
  bleDevices: DeviceEntry[] = [],
) {
  const kb: FakeKeyboard = {
    name: "Dorvalink K60",
    serial: "a1b2",
    version: "fw-20250101",
    battery: { level: 85, valid: true },
    lock: 1,
    answers: true,
    failure: "no-answer",
    ...keyboard,
  };
  const listeners = new Map<string, Set<(v: unknown) => void>>();
  let live: { setters: HandshakeSetters; conn: RpcConnection } | null = null;
  /** The transports the user ended outside the page (the tray's disconnect). */
  const endedByUser = new WeakSet<TransportHandle>();
  let liveTransport: TransportHandle | null = null;
  const log: string[] = [];
  const state = { devices, bleDevices, kb, log, lockReads: 0 };

  const opener =
    (channel: "serial" | "bluetooth") =>
    async (entry: { id: string; label: string }): Promise<TransportHandle> => {
      log.push(`open ${entry.id}`);
      const handle: TransportHandle = {
        label: entry.label,
        link: { channel, id: entry.id },
        abortController: new AbortController(),
        readable: new ReadableStream(),
        writable: new WritableStream(),
        endedByUser: () => endedByUser.has(handle),
      };
      return handle;
    };
  const openTransport = opener("serial");
  const openBle = opener("bluetooth");

  const link: KeyboardLink = {
    transports: [
      {
        label: "有线.改键口",
        channel: "serial",
        pick_and_connect: { list: async () => state.devices, connect: openTransport },
      },
      {
        label: "蓝牙",
        channel: "bluetooth",
        pick_and_connect: { list: async () => state.bleDevices, connect: openBle },
      },
    ],
    connect: async (transport, setters, _signal, onFailure, onVersion) => {
      log.push(`handshake ${transport.label}`);
      if (!state.kb.answers) {
        transport.abortController.abort("handshake-failed");
        onFailure(state.kb.failure);
        return false;
      }
      const conn = { label: transport.label } as unknown as RpcConnection;
      setters.setDeviceName(state.kb.name);
      setters.setSerialNumber(state.kb.serial);
      setters.setFirmwareVersion(state.kb.version);
      setters.setBattery(state.kb.battery);
      onVersion(state.kb.version);
      setters.setConnection(conn);
      live = { setters, conn };
      liveTransport = transport;
      return true;
    },
    getLockState: async () => {
      state.lockReads++;
      if (state.kb.lock === "fail") throw new Error("No response");
      return state.kb.lock;
    },
    getDeviceInfo: async () => ({ batteryLevel: state.kb.battery.level, batteryValid: state.kb.battery.valid }),
    closeRequests: async () => {
      log.push("close");
    },
    subscribe: (name, handler) => {
      const set = listeners.get(name) ?? new Set();
      set.add(handler);
      listeners.set(name, set);
      return () => set.delete(handler);
    },
    channels: {
      serial: { listDevices: async () => state.devices, lastId: async () => null, open: openTransport, label: "USB" },
      bluetooth: {
        listDevices: async () => state.bleDevices,
        lastId: async () => null,
        open: openBle,
        label: "Bluetooth",
      },
    },
  };

  return {
    link,
    state,
    notify(name: string, value: unknown) {
      for (const h of listeners.get(name) ?? []) h(value);
    },
    /**
     * The user chose the tray's "disconnect": the link ends as after a pulled cable, marked as the user's.
     * With `wordAfterLoss`, the page learns that it was the user only after it saw the loss (a send
     * refused before the end event came).
     */
    releaseFromTray({ wordAfterLoss = false } = {}) {
      const transport = liveTransport;
      if (transport && !wordAfterLoss) endedByUser.add(transport);
      this.unplug();
      if (transport) endedByUser.add(transport);
    },
    /** The cable is pulled: the handshake's end handling clears the device and the connection. */
    unplug() {
      if (!live) return;
      const { setters } = live;
      live = null;
      setters.setDeviceName(null);
      setters.setSerialNumber(null);
      setters.setBattery(null);
      setters.setConnection(null);
    },
  };
}
