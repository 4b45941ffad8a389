// A stand-in for the desktop program's serial relay, for tests run under Node (Vitest, and the
// browser flows that relay the page's commands from Chromium): the device link's commands, moving
// bytes to and from a real pseudo-terminal, and its two events through `emit`.
import fs from "node:fs";
import tty from "node:tty";

export function createPtyRelay(emit) {
  let nextId = 1;
  let active;

  const close = (id) => {
    if (!active || active.id !== id) return;
    const link = active;
    active = undefined;
    link.read.destroy();
    fs.closeSync(link.writeFd);
    emit("connection_disconnected", { connectionId: id });
  };

  const commands = {
    serial_connect({ id: port }) {
      if (active) close(active.id);
      const id = nextId++;
      const flags = fs.constants.O_RDWR | fs.constants.O_NOCTTY;
      const read = new tty.ReadStream(fs.openSync(port, flags));
      const writeFd = fs.openSync(port, flags);
      read.on("data", (chunk) => {
        for (let at = 0; at < chunk.length; at += 1024) {
          if (active?.id === id) emit("connection_data", { connectionId: id, data: [...chunk.subarray(at, at + 1024)] });
        }
      });
      read.on("end", () => close(id));
      read.on("error", () => close(id));
      active = { id, read, writeFd };
      return id;
    },
    transport_send_data(raw) {
      if (!(raw instanceof Uint8Array) || raw.length < 8) throw null;
      const view = new DataView(raw.buffer, raw.byteOffset, raw.byteLength);
      const id = view.getUint32(0, true) + view.getUint32(4, true) * 0x1_0000_0000;
      if (!active || active.id !== id) throw null;
      if (raw.length > 8) fs.writeSync(active.writeFd, raw.subarray(8));
      return null;
    },
    transport_close(args) {
      const id = args?.connectionId;
      if (active && (id === undefined || id === active.id)) close(active.id);
      return null;
    },
  };

  return {
    async invoke(command, args) {
      const run = commands[command];
      if (!run) throw `Command ${command} not found`;
      return run(args);
    },
    closeAll() {
      if (active) close(active.id);
    },
  };
}
