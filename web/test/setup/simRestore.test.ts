// The custom-layer backup and restore against the simulated keyboard through the page's real RPC
// client over a pty, across a reboot into the bootloader and a settings-reset flash.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { setBridge, type Bridge } from "../../src/bridge";
import { call_rpc, connect, type RpcConnectionHandle } from "../../src/rpc/client";
import { emitter } from "../../src/rpc/bus";
import { connectAppSerial } from "../../src/rpc/transport_serial";
import { captureSettingsBackup, keyboardCall, restoreSettingsBackup } from "../../src/setup/settings_backup";
import { ptyRelayBridge } from "../rpc/pty_relay";
import { needSim, startSimulator, type Simulator } from "../rpc/sim";

describe.skipIf(needSim)("backup and restore on the simulated keyboard", { timeout: 120_000 }, () => {
  let sim: Simulator;
  let previous: Bridge;
  let dir: string;
  beforeEach(async () => {
    vi.spyOn(console, "debug").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    dir = fs.mkdtempSync(path.join(os.tmpdir(), "dv-restore-"));
    sim = await startSimulator(["--link", path.join(dir, "kbd"), "--unlocked"]);
    previous = setBridge(ptyRelayBridge());
  });
  afterEach(() => {
    setBridge(previous);
    sim.stop();
    emitter.removeAllListeners();
    vi.restoreAllMocks();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  async function open(): Promise<{ conn: RpcConnectionHandle; serial: string | null }> {
    let conn: RpcConnectionHandle | null = null;
    let serial: string | null = null;
    const transport = await connectAppSerial({ id: path.join(dir, "kbd"), label: "USB" });
    const ok = await connect(transport, {
      setConnection: (c) => void (c && (conn = c)),
      setDeviceName: () => {},
      setSerialNumber: (s) => void (s && (serial = s)),
      setFirmwareVersion: () => {},
      setBattery: () => {},
    });
    expect(ok).toBe(true);
    return { conn: conn!, serial };
  }

  // Everything the backup keeps of a layer: names, bindings and labels outside the layer-switch keys.
  const kept = async (conn: RpcConnectionHandle) =>
    (await call_rpc(conn, { keymap: { getKeymap: true } })).keymap!.getKeymap!.layers.map((l) => ({
      name: l.name,
      icon: l.deviceIcon,
      keys: l.bindings.map((b, i) => (i === 2 || i === 4 ? null : [b.behaviorId, b.param1, b.param2])),
      sensors: l.sensorBindings.map((b) => [b.behaviorId, b.param1, b.param2]),
      labels: l.keyNames.filter((k) => k.keyPosition !== 2 && k.keyPosition !== 4).map((k) => [k.keyPosition, k.name]),
    }));

  it("reads back the same layers after the keyboard was reset through its bootloader", async () => {
    let { conn, serial } = await open();
    const call = keyboardCall(conn);
    expect(
      (await call({ keymap: { setKnobSensitivity: { layerId: 3, sensitivity: 8 } } })).keymap?.setKnobSensitivity,
    ).toBe(0);
    expect((await call({ keymap: { saveChanges: true } })).keymap?.saveChanges?.ok).toBe(true);
    const before = await kept(conn);
    const record = await captureSettingsBackup(call, {
      deviceSerial: serial,
      firmwareVersion: "2.3.1",
      targetFirmwareVersion: "fw-20250601",
    });
    expect(record.layers.map((l) => l.name)).toEqual(["Codex", "WorkBuddy", "Fn", "Media"]);
    expect(record.macros.map((m) => m.name)).toEqual(["Copy", "问候语"]); // keys 2 and 4 are not kept

    // Into the bootloader: the port goes as the keyboard restarts (its answer may or may not get out).
    await sim.command("reboot bootloader");
    const rebooted = sim.next((l) => l === "bootloader");
    await expect(call({ core: { rebootToBootloader: true } })).rejects.toThrow(/^No (RPC )?response( received)?$/);
    await rebooted;
    await sim.command("erase-settings");
    const back = sim.next((l) => l.startsWith("pty "));
    await sim.command("boot fw-20250601");
    await back;

    ({ conn } = await open());
    expect((await kept(conn)).map((l) => l.name)).toEqual(["Base", "Codex", "WorkBuddy"]);
    await call_rpc(conn, { macro: { setMacro: { id: 2, name: "changed", steps: [] } } });
    const progress: string[] = [];
    await restoreSettingsBackup(keyboardCall(conn), record, [1, 2, 3, 4], (n) => progress.push(n));
    expect(await kept(conn)).toEqual(before);
    expect(progress).toEqual(["Fn", "Media", "Codex", "WorkBuddy", "Fn", "Media"]);
    const after = await call_rpc(conn, { keymap: { getKnobSensitivity: {} } });
    expect(after.keymap?.getKnobSensitivity?.sensitivities[3]).toBe(8);
    const macros = (await call_rpc(conn, { macro: { getMacros: true } })).macro!.getMacros!.macros;
    expect(macros.find((m) => m.id === 2)?.name).toBe("问候语");
    expect(JSON.parse(await sim.command("state").then((l) => l.slice(6)))).toMatchObject({
      unsaved: false,
      version: "fw-20250601",
    });
  });
});
