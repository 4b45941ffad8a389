// The test relay's writer against the simulated keyboard's pty.
import { describe, expect, it } from "vitest";
import { encodeFramePieces } from "../../src/rpc/framing";
import { encodeRequest, makeRequest } from "../../src/rpc/messages";
import { send_data_frame } from "../../src/rpc/transport_serial";
import { createPtyRelay } from "./pty_relay_core.mjs";
import { needSim, useSimulatedKeyboard } from "./sim";

describe.skipIf(needSim)("pty relay", () => {
  const kbd = useSimulatedKeyboard(["--unlocked", "--log"]);

  it("writes what the port cannot take at once whole and in order, with the blocks sent after it", async () => {
    const events: string[] = [];
    const relay = createPtyRelay((event) => events.push(event));
    const id = (await relay.invoke("serial_connect", { id: kbd.port })) as number;
    // A stopped keyboard reads nothing, so the port fills up (it holds some tens of KiB) and most
    // of these 120 KB wait. "«" is C2 AB in UTF-8: every frame leaves as hundreds of blocks.
    const name = "key«".repeat(300);
    const frames = 80;
    process.kill(kbd.sim.child.pid!, "SIGSTOP");
    try {
      for (let n = 1; n <= frames; n++) {
        const payload = encodeRequest(makeRequest(n, { keymap: { setLayerProps: { layerId: 0, name } } }));
        for (const piece of encodeFramePieces(payload))
          await relay.invoke("transport_send_data", send_data_frame(id, piece));
      }
    } finally {
      process.kill(kbd.sim.child.pid!, "SIGCONT");
    }
    await kbd.sim.requestsRead(frames);
    const read = kbd.sim.lines
      .filter((l) => l.startsWith("req "))
      .map((l) => (l === "req undecodable" ? {} : JSON.parse(l.slice(4))));
    expect(read.map((r) => r.requestId)).toEqual(Array.from({ length: frames }, (_, i) => i + 1));
    expect(read.every((r) => r.keymap?.setLayerProps?.name === name)).toBe(true);
    expect(events).not.toContain("connection_disconnected");
    await relay.closeAll();
    expect(events).toContain("connection_disconnected");
  });
});
