// A stand-in for the desktop program's serial relay, for tests run under Node: the device link's
// commands and events over a FakeBridge, moving bytes to and from a real pseudo-terminal.
import fs from "node:fs";
import tty from "node:tty";
import { FakeBridge } from "../../src/bridge/fake";

export function ptyRelayBridge(): FakeBridge {
  const bridge = new FakeBridge();
  let nextId = 1;
  let active: { id: number; read: tty.ReadStream; writeFd: number } | undefined;

  const close = (id: number) => {
    if (!active || active.id !== id) return;
    const link = active;
    active = undefined;
    link.read.destroy();
    fs.closeSync(link.writeFd);
    bridge.emit("connection_disconnected", { connectionId: id });
  };

  bridge.handle("serial_connect", (args) => {
    const port = (args as { id: string }).id;
    if (active) close(active.id); // replaced links report their end
    const id = nextId++;
    const flags = fs.constants.O_RDWR | fs.constants.O_NOCTTY;
    const read = new tty.ReadStream(fs.openSync(port, flags));
    const writeFd = fs.openSync(port, flags);
    read.on("data", (chunk: Buffer) => {
      for (let at = 0; at < chunk.length; at += 1024) {
        if (active?.id === id) bridge.emit("connection_data", { connectionId: id, data: [...chunk.subarray(at, at + 1024)] });
      }
    });
    read.on("end", () => close(id));
    read.on("error", () => close(id));
    active = { id, read, writeFd };
    return id;
  });
  bridge.handle("transport_send_data", (body) => {
    const raw = body as Uint8Array;
    if (!(raw instanceof Uint8Array) || raw.length < 8) throw null;
    const view = new DataView(raw.buffer, raw.byteOffset, raw.byteLength);
    const id = view.getUint32(0, true) + view.getUint32(4, true) * 0x1_0000_0000;
    if (!active || active.id !== id) throw null;
    if (raw.length > 8) fs.writeSync(active.writeFd, raw.subarray(8));
    return null;
  });
  bridge.handle("transport_close", (args) => {
    const id = (args as { connectionId?: number }).connectionId;
    if (active && (id === undefined || id === active.id)) close(active.id);
    return null;
  });
  return bridge;
}
