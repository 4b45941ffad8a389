// The page's client talking to the simulated keyboard through a real pseudo-terminal, with the
// device link's commands and events relayed from Node (test/rpc/pty_relay.ts).
import { describe, expect, it, vi } from "vitest";
import { call_rpc } from "../../src/rpc/client";
import { emitter } from "../../src/rpc/bus";
import { MetaError } from "../../src/rpc/errors";
import { stripTrailingNuls } from "../../src/rpc/messages";
import { connectClient, needSim, useSimulatedKeyboard } from "./sim";

describe.skipIf(needSim)("client and simulated keyboard over a pty", () => {
  const kbd = useSimulatedKeyboard(["--log"]);
  const open = () => connectClient(kbd.port);
  const nextEvent = (name: string) => new Promise((resolve) => emitter.once(name, resolve));

  it("completes the handshake, unlocks, reads the keymap, edits and saves", async () => {
    const { conn, reports } = await open();
    expect(reports).toEqual({
      name: "Dorvalink K60",
      serial: "d04b6001abacad7f",
      version: "2.3.1",
      battery: { level: 87, valid: true },
    });
    expect((await call_rpc(conn, { core: { getLockState: true } })).core?.getLockState).toBe(0);
    const locked = await call_rpc(conn, { keymap: { getKeymap: true } }).catch((e) => e);
    expect(locked).toBeInstanceOf(MetaError);
    expect(locked.condition).toBe(1);

    const unlocked = nextEvent("rpc_notification.core.lockStateChanged");
    await kbd.sim.command("unlock");
    expect(await unlocked).toBe(1);

    const keymap = (await call_rpc(conn, { keymap: { getKeymap: true } })).keymap?.getKeymap;
    expect(keymap?.layers.map((l) => l.name)).toEqual(["Base", "Codex", "WorkBuddy", "Fn", "Media"]);
    expect(keymap?.layers.every((l) => l.bindings.length === 61 && l.sensorBindings.length === 1)).toBe(true);
    expect(keymap?.sensorPositions).toEqual([60]);
    expect(keymap?.availableLayers).toBe(3);

    const ids = (await call_rpc(conn, { behaviors: { listAllBehaviors: true } })).behaviors?.listAllBehaviors
      ?.behaviors;
    expect(ids?.length).toBeGreaterThan(10);
    const bt = (await call_rpc(conn, { behaviors: { getBehaviorDetails: { behaviorId: 8 } } })).behaviors
      ?.getBehaviorDetails;
    expect(bt?.identifier).toBe("bluetooth");
    expect(bt?.metadata[1].param2[0].range).toMatchObject({ min: 0, max: 3 });

    const macros = (await call_rpc(conn, { macro: { getMacros: true } })).macro?.getMacros;
    expect(macros?.macros.map((m) => stripTrailingNuls(m.name))).toContain("问候语");
    expect(macros?.macros.find((m) => m.id === 2)?.steps[0].text?.text).toBe("你好，世界！欢迎使用。");

    const unsaved = nextEvent("rpc_notification.keymap.unsavedChangesStatusChanged");
    const set = await call_rpc(conn, {
      keymap: { setLayerBinding: { layerId: 3, keyPosition: 40, binding: { behaviorId: 1, param1: 0x07_0004 } } },
    });
    expect(set.keymap?.setLayerBinding).toBe(0);
    expect(await unsaved).toBe(true);
    const bad = await call_rpc(conn, {
      keymap: { setLayerBinding: { layerId: 3, keyPosition: 99, binding: { behaviorId: 1 } } },
    });
    expect(bad.keymap?.setLayerBinding).toBe(1);
    expect((await call_rpc(conn, { keymap: { checkUnsavedChanges: true } })).keymap?.checkUnsavedChanges).toBe(true);
    const saved = nextEvent("rpc_notification.keymap.unsavedChangesStatusChanged");
    expect((await call_rpc(conn, { keymap: { saveChanges: true } })).keymap?.saveChanges?.ok).toBe(true);
    expect(await saved).toBe(false);
    await kbd.sim.requestsRead(11);
    expect(kbd.sim.lines.filter((l) => l.startsWith("req "))).toHaveLength(11);
  });

  it("stays in step through garbage, broken and over-long frames, duplicates and byte-by-byte answers", async () => {
    await kbd.sim.command("unlock");
    const { conn } = await open();
    for (const fault of ["garbage 40", "overlong", "split-sof", "garbage-frame", "duplicate 1", "chunk 1"]) {
      await kbd.sim.command(fault);
      const answer = await call_rpc(conn, { core: { getBleProfiles: true } }, { timeoutMs: 6000 });
      expect(answer.core?.getBleProfiles?.name1).toBe("Mac");
    }
    const [a, b] = await Promise.all([
      call_rpc(conn, { keymap: { getPhysicalLayouts: true } }),
      call_rpc(conn, { macro: { deleteMacro: 9 } }),
    ]);
    expect(a.keymap?.getPhysicalLayouts?.layouts.map((l) => l.name)).toEqual(["Standard", "Tsangan"]);
    expect(b.macro?.deleteMacro).toBe(2);
  });

  it("fails pending calls and clears the connection when the keyboard is unplugged", async () => {
    await kbd.sim.command("unlock");
    const { conn, connection } = await open();
    await kbd.sim.command("delay 3000");
    const pending = [
      call_rpc(conn, { keymap: { getKeymap: true } }),
      call_rpc(conn, { core: { getDeviceInfo: true } }),
    ].map((call) => call.catch((e: Error) => e.message));
    await kbd.sim.requestsRead(3);
    await kbd.sim.command("unplug");
    const errors = await Promise.all(pending);
    expect(errors).toEqual(["No response", "No response"]);
    await vi.waitFor(() => expect(connection()).toBeNull(), { timeout: 30_000 });
  });
});
