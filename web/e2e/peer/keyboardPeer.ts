// A keyboard behind a fake native side, for browser flows: it plays the device link's commands and
// events and answers the RPC with the library's own codec (not the page's), so the page's encoder and
// decoder are checked against an independent reader and writer.
import { create, fromBinary, toBinary } from "@bufbuild/protobuf";
import { RequestSchema, ResponseSchema, type Request } from "../../src/gen/studio_pb";
import { encodeFrame, FrameDecoder } from "../../src/rpc/framing";

interface PeerDevice {
  label: string;
  id: string;
  kind: string;
  busyReason: string | null;
  connected: boolean;
}

interface PeerConfig {
  devices: PeerDevice[];
  keyboard: {
    name: string;
    serial: number[];
    version: string;
    batteryLevel: number;
    batteryValid: boolean;
    locked: boolean;
    silent: boolean;
  };
}

/** The fake native channel that support.mjs installs first (fixtures/native_channel.js). */
interface FakeChannel {
  calls: Array<{ command: string; args: unknown }>;
  handle(command: string, handler: (args: unknown) => unknown): void;
  emit(event: string, payload: unknown): void;
  count(command: string): number;
}

declare global {
  interface Window {
    __peerConfig: PeerConfig;
    __peer: unknown;
    __fakeIpc: FakeChannel;
  }
}

function install(config: PeerConfig) {
  const channel = window.__fakeIpc;
  const requests: string[] = [];
  let nextId = 1;
  let active: { id: number; port: string; decoder: FrameDecoder } | null = null;
  const kb = config.keyboard;

  const emit = (event: string, payload: unknown) => {
    // The native side delivers events asynchronously, in order.
    queueMicrotask(() => channel.emit(event, payload));
  };
  const send = (message: Parameters<typeof create<typeof ResponseSchema>>[1]) => {
    if (!active) return;
    const bytes = encodeFrame(toBinary(ResponseSchema, create(ResponseSchema, message)));
    emit("connection_data", { connectionId: active.id, data: Array.from(bytes) });
  };
  const end = () => {
    if (!active) return;
    const id = active.id;
    active = null;
    emit("connection_disconnected", { connectionId: id });
  };

  const answer = (request: Request) => {
    const requestId = request.requestId;
    const core = request.core;
    const name = core?.getDeviceInfo ? "getDeviceInfo" : core?.getLockState ? "getLockState" : "other";
    requests.push(name);
    if (kb.silent) return;
    if (core?.getDeviceInfo) {
      send({
        requestResponse: {
          requestId,
          core: {
            getDeviceInfo: {
              name: kb.name,
              serialNumber: Uint8Array.from(kb.serial),
              version: kb.version,
              batteryLevel: kb.batteryLevel,
              batteryValid: kb.batteryValid,
            },
          },
        },
      });
    } else if (core?.getLockState) {
      send({ requestResponse: { requestId, core: { getLockState: kb.locked ? 0 : 1 } } });
    } else if (kb.locked) {
      send({ requestResponse: { requestId, meta: { simpleError: 1 } } });
    } else {
      send({ requestResponse: { requestId, meta: { simpleError: 2 } } });
    }
  };

  const commands: Record<string, (args: unknown) => unknown> = {
    serial_list_devices: () =>
      config.devices.map((d) => ({ ...d, connected: active !== null && active.port === d.id })),
    serial_last_port: () => null,
    serial_driver_issue: () => false,
    serial_repair_needed: () => false,
    transport_close: (args) => {
      const id = (args as { connectionId?: number } | undefined)?.connectionId;
      if (active && (id === undefined || id === active.id)) end();
      return null;
    },
    serial_connect: (args) => {
      const port = (args as { id: string }).id;
      if (!config.devices.some((d) => d.id === port)) throw "连接失败：找不到串口 " + port;
      active = { id: nextId++, port, decoder: new FrameDecoder(() => {}) };
      return active.id;
    },
    transport_send_data: (args) => {
      const body = args as Uint8Array;
      const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
      if (!active || body.length < 8 || view.getUint32(0, true) !== active.id) throw null;
      for (const payload of active.decoder.push(body.subarray(8))) answer(fromBinary(RequestSchema, payload));
      return null;
    },
  };

  for (const [command, handler] of Object.entries(commands)) channel.handle(command, handler);

  window.__peer = {
    calls: channel.calls,
    requests,
    count: (command: string) => channel.count(command),
    /** The cable is pulled: the port leaves the list and the link ends. */
    unplug() {
      const port = active?.port;
      config.devices = config.devices.filter((d) => d.id !== port);
      end();
      return port;
    },
    plug(device: PeerDevice) {
      config.devices = [...config.devices, device];
    },
    setLocked(locked: boolean) {
      kb.locked = locked;
      send({ notification: { core: { lockStateChanged: locked ? 0 : 1 } } });
    },
    set(patch: Partial<PeerConfig["keyboard"]>) {
      Object.assign(kb, patch);
    },
  };
}

install(window.__peerConfig);
