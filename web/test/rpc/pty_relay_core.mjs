// A stand-in for the desktop program's serial relay, for tests run under Node (Vitest, and the
// browser flows that relay the page's commands from Chromium): the device link's commands, moving
// bytes to and from a real pseudo-terminal, and its two events through `emit`. As in the desktop
// program, a sent block is queued for the link's writer, and a failed write ends the link (one
// "connection_disconnected") instead of failing the send.
import fs from "node:fs";
import tty from "node:tty";

function writeAll(fd, bytes, done) {
  fs.write(fd, bytes, (error, written) => {
    if (error) done(error);
    else if (written < bytes.length) writeAll(fd, bytes.subarray(written), done);
    else done();
  });
}

export function createPtyRelay(emit) {
  let nextId = 1;
  let active;

  const close = (id) => {
    if (!active || active.id !== id) return;
    const link = active;
    active = undefined;
    link.read.destroy();
    // The descriptor is closed once queued writes are through, so none can reach a reused one.
    link.writing = link.writing.then(() => fs.closeSync(link.writeFd));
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
          if (active?.id === id)
            emit("connection_data", { connectionId: id, data: [...chunk.subarray(at, at + 1024)] });
        }
      });
      read.on("end", () => close(id));
      read.on("error", () => close(id));
      active = { id, read, writeFd, writing: Promise.resolve() };
      return id;
    },
    transport_send_data(raw) {
      if (!(raw instanceof Uint8Array) || raw.length < 8) throw null;
      const view = new DataView(raw.buffer, raw.byteOffset, raw.byteLength);
      const id = view.getUint32(0, true) + view.getUint32(4, true) * 0x1_0000_0000;
      if (!active || active.id !== id) throw null;
      const link = active;
      const block = Buffer.from(raw.subarray(8));
      if (block.length === 0) return null;
      link.writing = link.writing.then(
        () =>
          new Promise((resolve) => {
            if (active !== link) return resolve();
            writeAll(link.writeFd, block, (error) => {
              if (error) close(id);
              resolve();
            });
          }),
      );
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
    /** Ends the active link; resolves once its queued writes are through and its port is closed. */
    closeAll() {
      const link = active;
      if (!link) return Promise.resolve();
      close(link.id);
      return link.writing;
    },
  };
}
