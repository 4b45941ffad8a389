// Round trips of the page's RPC client against the simulated keyboard over a real pty (relayed as
// the desktop program relays it), compared with an in-memory transport (the client's own limit).
//   small request: core.getLockState; keymap: keymap.getKeymap of 8 layers × 61 keys.
import { it } from "vitest";
import { create } from "@bufbuild/protobuf";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { setBridge } from "../src/bridge";
import { call_rpc, create_rpc_connection, listen_for_notifications, type RpcConnectionHandle } from "../src/rpc/client";
import { encodeMessage } from "../src/rpc/codec";
import { MAX_FRAME_LEN } from "../src/rpc/framing";
import { connectAppSerial } from "../src/rpc/transport_serial";
import { KeymapSchema, type Keymap } from "../src/gen/keymap_pb";
import { ptyRelayBridge } from "../test/rpc/pty_relay";
import { startSimulator } from "../test/rpc/sim";
import { memoryTransport } from "../test/rpc/memory_transport";

const SMALL = 2000;
const KEYMAP = 200;
// Node keeps compiling the relay's and the streams' code for the first few thousand calls, on
// threads that share the cores with the simulator; that is not the link's cost. Both transports
// are measured after the same warm-up.
const WARM_UP = { small: 5000, keymap: 200 };

async function measure(n: number, warmUp: number, once: () => Promise<unknown>) {
  for (let i = 0; i < warmUp; i++) await once();
  const times: number[] = [];
  for (let i = 0; i < n; i++) {
    const start = performance.now();
    await once();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  const at = (q: number) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  return { p50: at(0.5), p99: at(0.99), mean: times.reduce((a, b) => a + b, 0) / n };
}

const row = (name: string, r: { p50: number; p99: number; mean: number }) =>
  `${name.padEnd(34)} p50 ${r.p50.toFixed(3).padStart(8)} ms   p99 ${r.p99.toFixed(3).padStart(8)} ms   mean ${r.mean.toFixed(3).padStart(8)} ms`;

async function run(conn: RpcConnectionHandle) {
  // As the program does from its handshake on: unread, the client's notification branch would keep
  // every answer, and the growing heap's collections would land in the measured calls.
  void listen_for_notifications(conn.notification_readable);
  const small = await measure(SMALL, WARM_UP.small, () => call_rpc(conn, { core: { getLockState: true } }));
  const keymap = await measure(KEYMAP, WARM_UP.keymap, () => call_rpc(conn, { keymap: { getKeymap: true } }));
  return { small, keymap };
}

it("round trips: simulator over a pty vs in-memory", async () => {
  console.debug = () => {};
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "dv-bench-"));
  const sim = await startSimulator(["--unlocked", "--layers", "8", "--link", path.join(dir, "kbd")]);
  setBridge(ptyRelayBridge());
  const transport = await connectAppSerial({ id: path.join(dir, "kbd"), label: "bench" });
  const ptyConn = create_rpc_connection(transport);
  const keymap = (await call_rpc(ptyConn, { keymap: { getKeymap: true } })).keymap!.getKeymap as Keymap;
  const keymapBytes = encodeMessage(KeymapSchema, keymap).length;
  // Every layer as fully bound as the base layer: what a heavily customised keyboard sends.
  const full = create(KeymapSchema, {
    ...keymap,
    layers: keymap.layers.map((l) => ({ ...keymap.layers[0], id: l.id, name: l.name })),
  });
  const fullBytes = encodeMessage(KeymapSchema, full).length;
  const overPty = await run(ptyConn);
  transport.abortController.abort();
  sim.stop();
  fs.rmSync(dir, { recursive: true, force: true });

  // The same answers from an in-process peer: framing, codec and client, no link.
  const memory = memoryTransport();
  memory.peer.onRequest = (request) => {
    if (request.core?.getLockState) memory.answer(request.requestId, { core: { getLockState: 1 } });
    else memory.answer(request.requestId, { keymap: { getKeymap: create(KeymapSchema, keymap) } });
  };
  const inMemory = await run(create_rpc_connection(memory.transport));

  console.log(
    [
      `keymap: ${keymap.layers.length} layers × ${keymap.layers[0].bindings.length} keys, ${keymapBytes} bytes (${fullBytes} bytes with every layer fully bound; frame limit ${MAX_FRAME_LEN})`,
      row("small request, simulator over pty", overPty.small),
      row("small request, in-memory", inMemory.small),
      row("whole keymap, simulator over pty", overPty.keymap),
      row("whole keymap, in-memory", inMemory.keymap),
      `small request p99 over pty: ${(overPty.small.p99 / inMemory.small.p99).toFixed(2)}× in-memory (target ≤ 2× + 1 ms: ${(2 * inMemory.small.p99 + 1).toFixed(3)} ms)`,
    ].join("\n"),
  );
});
