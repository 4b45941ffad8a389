// What the simulated keyboard answers, request by request, as other tests and developers rely on it.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { setBridge, type Bridge } from "../../src/bridge";
import { call_rpc, create_rpc_connection, type RpcConnectionHandle } from "../../src/rpc/client";
import { MetaError } from "../../src/rpc/errors";
import type { RequestInit, RequestResponse } from "../../src/rpc/messages";
import { connectAppSerial } from "../../src/rpc/transport_serial";
import { ptyRelayBridge } from "./pty_relay";
import { needSim, startSimulator, type Simulator } from "./sim";

describe.skipIf(needSim)("simulated keyboard", () => {
  let sim: Simulator;
  let conn: RpcConnectionHandle;
  let previous: Bridge;
  let dir: string;
  beforeAll(async () => {
    vi.spyOn(console, "debug").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    dir = fs.mkdtempSync(path.join(os.tmpdir(), "dv-sim-"));
    sim = await startSimulator(["--unlocked", "--link", path.join(dir, "kbd")]);
    previous = setBridge(ptyRelayBridge());
    conn = create_rpc_connection(await connectAppSerial({ id: path.join(dir, "kbd"), label: "sim" }));
  });
  afterAll(() => {
    setBridge(previous);
    sim.stop();
    vi.restoreAllMocks();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  const kp = (usage: number) => ({ behaviorId: 1, param1: (7 << 16) | usage });
  // Each step: a request and what its answer must hold; run in order against one keyboard.
  const steps: Array<[string, RequestInit, (a: RequestResponse) => unknown, unknown]> = [
    [
      "bind a key",
      { keymap: { setLayerBinding: { layerId: 0, keyPosition: 5, binding: kp(0x04) } } },
      (a) => a.keymap?.setLayerBinding,
      0,
    ],
    [
      "bind out of range",
      { keymap: { setLayerBinding: { layerId: 0, keyPosition: 61, binding: kp(0x04) } } },
      (a) => a.keymap?.setLayerBinding,
      1,
    ],
    [
      "bind an unknown behaviour",
      { keymap: { setLayerBinding: { layerId: 0, keyPosition: 5, binding: { behaviorId: 99 } } } },
      (a) => a.keymap?.setLayerBinding,
      2,
    ],
    [
      "bind a bad usage",
      { keymap: { setLayerBinding: { layerId: 0, keyPosition: 5, binding: kp(0x01) } } },
      (a) => a.keymap?.setLayerBinding,
      3,
    ],
    [
      "bind BT_SEL 4",
      { keymap: { setLayerBinding: { layerId: 3, keyPosition: 5, binding: { behaviorId: 8, param1: 3, param2: 4 } } } },
      (a) => a.keymap?.setLayerBinding,
      3,
    ],
    [
      "bind a layer that is not there",
      { keymap: { setLayerBinding: { layerId: 0, keyPosition: 5, binding: { behaviorId: 2, param1: 9 } } } },
      (a) => a.keymap?.setLayerBinding,
      3,
    ],
    ["unsaved", { keymap: { checkUnsavedChanges: true } }, (a) => a.keymap?.checkUnsavedChanges, true],
    ["discard", { keymap: { discardChanges: true } }, (a) => a.keymap?.discardChanges, true],
    ["nothing unsaved", { keymap: { checkUnsavedChanges: true } }, (a) => a.keymap?.checkUnsavedChanges, false],
    [
      "add a layer",
      { keymap: { addLayer: {} } },
      (a) => [a.keymap?.addLayer?.ok?.index, a.keymap?.addLayer?.ok?.layer?.id],
      [5, 5],
    ],
    [
      "move it first",
      { keymap: { moveLayer: { startIndex: 5, destIndex: 0 } } },
      (a) => a.keymap?.moveLayer?.ok?.layers.map((l) => l.id),
      [5, 0, 1, 2, 3, 4],
    ],
    [
      "move past the end",
      { keymap: { moveLayer: { startIndex: 0, destIndex: 6 } } },
      (a) => a.keymap?.moveLayer?.err,
      3,
    ],
    ["remove it", { keymap: { removeLayer: { layerIndex: 0 } } }, (a) => a.keymap?.removeLayer?.ok !== undefined, true],
    ["remove out of range", { keymap: { removeLayer: { layerIndex: 9 } } }, (a) => a.keymap?.removeLayer?.err, 2],
    [
      "restore it at 2",
      { keymap: { restoreLayer: { layerId: 5, atIndex: 2 } } },
      (a) => a.keymap?.restoreLayer?.ok?.id,
      5,
    ],
    [
      "restore an unknown id",
      { keymap: { restoreLayer: { layerId: 42, atIndex: 0 } } },
      (a) => a.keymap?.restoreLayer?.err,
      2,
    ],
    [
      "name the layer",
      { keymap: { setLayerProps: { layerId: 5, name: "游戏", deviceIcon: 0 } } },
      (a) => a.keymap?.setLayerProps,
      0,
    ],
    [
      "a name too long",
      { keymap: { setLayerProps: { layerId: 5, name: "一二三四五六七八", deviceIcon: 0 } } },
      (a) => a.keymap?.setLayerProps,
      1,
    ],
    [
      "name a key",
      { keymap: { setLayerKeyName: { layerId: 5, keyPosition: 3, name: "Boss" } } },
      (a) => a.keymap?.setLayerKeyName,
      0,
    ],
    [
      "name a key off the board",
      { keymap: { setLayerKeyName: { layerId: 5, keyPosition: 300, name: "x" } } },
      (a) => a.keymap?.setLayerKeyName,
      3,
    ],
    [
      "bind the knob",
      {
        keymap: {
          setLayerSensorBinding: {
            layerId: 5,
            sensorPosition: 0,
            binding: { behaviorId: 12, param1: (12 << 16) | 0xe9, param2: (12 << 16) | 0xea },
          },
        },
      },
      (a) => a.keymap?.setLayerSensorBinding,
      0,
    ],
    [
      "a second knob",
      { keymap: { setLayerSensorBinding: { layerId: 5, sensorPosition: 1, binding: { behaviorId: 4 } } } },
      (a) => a.keymap?.setLayerSensorBinding,
      2,
    ],
    [
      "knob sensitivity",
      { keymap: { setKnobSensitivity: { layerId: 5, sensitivity: 7 } } },
      (a) => a.keymap?.setKnobSensitivity,
      0,
    ],
    [
      "sensitivity out of range",
      { keymap: { setKnobSensitivity: { layerId: 5, sensitivity: 0 } } },
      (a) => a.keymap?.setKnobSensitivity,
      2,
    ],
    [
      "sensitivities by layer id",
      { keymap: { getKnobSensitivity: {} } },
      (a) => a.keymap?.getKnobSensitivity?.sensitivities,
      [3, 3, 3, 3, 3, 7],
    ],
    [
      "the new layer in the keymap",
      { keymap: { getKeymap: true } },
      (a) => {
        const l = a.keymap?.getKeymap?.layers[2];
        return [l?.id, l?.name, l?.deviceIcon, l?.keyNames, a.keymap?.getKeymap?.availableLayers];
      },
      [5, "游戏", 0, [{ $typeName: "studio.keymap.KeyPositionName", keyPosition: 3, name: "Boss" }], 2],
    ],
    ["save", { keymap: { saveChanges: true } }, (a) => a.keymap?.saveChanges?.ok, true],
    [
      "second layout",
      { keymap: { setActivePhysicalLayout: 1 } },
      (a) => a.keymap?.setActivePhysicalLayout?.ok?.layers.length,
      6,
    ],
    ["no third layout", { keymap: { setActivePhysicalLayout: 2 } }, (a) => a.keymap?.setActivePhysicalLayout?.err, 2],
    [
      "layouts",
      { keymap: { getPhysicalLayouts: true } },
      (a) => [a.keymap?.getPhysicalLayouts?.activeLayoutIndex, a.keymap?.getPhysicalLayouts?.layouts[1].keys.length],
      [1, 61],
    ],
    [
      "store a macro",
      {
        macro: { setMacro: { id: 7, name: "Deploy", steps: [{ text: { text: "git push" } }, { delay: { ms: 50 } }] } },
      },
      (a) => a.macro?.setMacro,
      0,
    ],
    ["a macro id too high", { macro: { setMacro: { id: 16, name: "x", steps: [] } } }, (a) => a.macro?.setMacro, 2],
    [
      "a step with nothing in it",
      { macro: { setMacro: { id: 8, name: "x", steps: [{}] } } },
      (a) => a.macro?.setMacro,
      4,
    ],
    ["delete it", { macro: { deleteMacro: 7 } }, (a) => a.macro?.deleteMacro, 0],
    ["delete it again", { macro: { deleteMacro: 7 } }, (a) => a.macro?.deleteMacro, 2],
    [
      "rename a profile",
      { core: { setBleProfileName: { index: 1, name: "iPad" } } },
      (a) => a.core?.setBleProfileName,
      true,
    ],
    [
      "profile 4 is not there",
      { core: { setBleProfileName: { index: 4, name: "x" } } },
      (a) => a.core?.setBleProfileName,
      false,
    ],
    ["forget profile 0", { core: { clearBleProfile: 0 } }, (a) => a.core?.clearBleProfile, true],
    [
      "profiles",
      { core: { getBleProfiles: true } },
      (a) => {
        const p = a.core?.getBleProfiles;
        return [p?.name1, p?.name2, p?.bondedMask, p?.connectedMask];
      },
      ["Mac", "iPad", 0b0100, 0],
    ],
    ["reset", { core: { resetSettings: true } }, (a) => a.core?.resetSettings, true],
    [
      "factory keymap again",
      { keymap: { getKeymap: true } },
      (a) => a.keymap?.getKeymap?.layers.map((l) => l.name),
      ["Base", "Codex", "WorkBuddy", "Fn", "Media"],
    ],
  ];

  it.each(steps)("%s", async (_name, request, read, expected) => {
    expect(read(await call_rpc(conn, request))).toEqual(expected);
  });

  it.each([
    ["an empty group", { keymap: {} }, 2],
    ["an unknown behaviour's details", { behaviors: { getBehaviorDetails: { behaviorId: 99 } } }, 0],
  ])("answers %s with a meta error", async (_name, request, condition) => {
    const failure = await call_rpc(conn, request as RequestInit).catch((e) => e);
    expect(failure).toBeInstanceOf(MetaError);
    expect(failure.condition).toBe(condition);
  });

  it("answers a bootloader restart with no response, and a locked keyboard with UNLOCK_REQUIRED", async () => {
    await expect(call_rpc(conn, { core: { rebootToBootloader: true } })).rejects.toThrow("No RPC response received");
    await sim.command("lock");
    const failure = await call_rpc(conn, { macro: { getMacros: true } }).catch((e) => e);
    expect(failure.condition).toBe(1);
    expect((await call_rpc(conn, { core: { getDeviceInfo: true } })).core?.getDeviceInfo?.name).toBe("Dorvalink K60");
    await sim.command("unlock");
  });
});
