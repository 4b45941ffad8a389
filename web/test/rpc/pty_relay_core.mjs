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

/**
 * The link's writer. As the desktop program's writer does when it is idle, a block is written where
 * the call arrives, without blocking: the port takes a small block at once. What it cannot take at
 * once waits for a blocking write in the thread pool, and blocks sent meanwhile queue behind it and
 * leave together, in order. `failed` is told once when a write fails.
 */
function openWriter(port, flags, failed) {
  const now = fs.openSync(port, flags | fs.constants.O_NONBLOCK);
  const waiting = fs.openSync(port, flags);
  let queued = [];
  let inFlight; // the blocking write, while it runs
  let closed = false;
  const fail = () => {
    if (!closed) failed();
  };
  const writeLater = (bytes) => {
    inFlight = new Promise((resolve) =>
      writeAll(waiting, bytes, (error) => {
        inFlight = undefined;
        resolve();
        if (error) fail();
        else if (!closed && queued.length > 0) writeLater(Buffer.concat(queued.splice(0)));
      }),
    );
  };
  return {
    write(block) {
      if (closed) return;
      if (inFlight) {
        queued.push(block);
        return;
      }
      let written = 0;
      try {
        written = fs.writeSync(now, block);
      } catch (error) {
        if (error.code !== "EAGAIN") return fail();
      }
      if (written < block.length) writeLater(block.subarray(written));
    },
    /** Drops what waits; resolves once the write in progress is through and the port is closed. */
    close() {
      closed = true;
      queued = [];
      // The descriptors are closed after that write, so it can never reach a reused one.
      return (inFlight ?? Promise.resolve()).then(() => {
        fs.closeSync(now);
        fs.closeSync(waiting);
      });
    },
  };
}

export function createPtyRelay(emit) {
  let nextId = 1;
  let active;

  const close = (id) => {
    if (!active || active.id !== id) return;
    const link = active;
    active = undefined;
    link.read.destroy();
    link.closed = link.writer.close();
    emit("connection_disconnected", { connectionId: id });
  };

  const commands = {
    serial_connect({ id: port }) {
      if (active) close(active.id);
      const id = nextId++;
      const flags = fs.constants.O_RDWR | fs.constants.O_NOCTTY;
      const read = new tty.ReadStream(fs.openSync(port, flags));
      const writer = openWriter(port, flags, () => close(id));
      read.on("data", (chunk) => {
        for (let at = 0; at < chunk.length; at += 1024) {
          if (active?.id === id)
            emit("connection_data", { connectionId: id, data: [...chunk.subarray(at, at + 1024)] });
        }
      });
      read.on("end", () => close(id));
      read.on("error", () => close(id));
      active = { id, read, writer };
      return id;
    },
    transport_send_data(raw) {
      if (!(raw instanceof Uint8Array) || raw.length < 8) throw null;
      const view = new DataView(raw.buffer, raw.byteOffset, raw.byteLength);
      const id = view.getUint32(0, true) + view.getUint32(4, true) * 0x1_0000_0000;
      if (!active || active.id !== id) throw null;
      // A copy: the caller may reuse its body once the call is answered.
      if (raw.length > 8) active.writer.write(Buffer.from(raw.subarray(8)));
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
    /** Ends the active link; resolves once its write in progress is through and its port is closed. */
    closeAll() {
      const link = active;
      if (!link) return Promise.resolve();
      close(link.id);
      return link.closed;
    },
  };
}
