import { describe, expect, it } from "vitest";
import {
  backupStorageKey,
  captureSettingsBackup,
  discardSettingsBackup,
  markSettingsBackupReady,
  parseSettingsBackup,
  pendingSettingsBackup,
  persistSettingsBackup,
  restoreSettingsBackup,
  serializeSettingsBackup,
  type BackupStorage,
  type SettingsBackup,
} from "../../src/setup/settings_backup";
import { B, FakeKeyboard, customizedKeyboard, factoryLayers, layer } from "./fakeKeyboard";
import { memoryStorage } from "./memoryStorage";

const NOW = () => new Date("2025-03-04T05:06:07.089Z");

const minimal = (): SettingsBackup => ({
  schema: 1,
  capturedAt: "2025-03-04T05:06:07.089Z",
  mainLayerId: 0,
  factoryLayerIds: [1, 2],
  layers: [],
  macros: [],
});

describe("parseSettingsBackup", () => {
  const withLayer = (patch: Record<string, unknown>) => ({
    ...minimal(),
    layers: [
      { originalId: 3, originalIndex: 1, name: "L", deviceIcon: 0, keys: [], sensors: [], keyNames: [], ...patch },
    ],
  });
  const binding = (patch: Record<string, unknown>) =>
    withLayer({ keys: [{ position: 0, behavior: "kp", param1: 0, param2: 0, ...patch }] });
  const layers = (n: number) => ({
    ...minimal(),
    layers: Array.from({ length: n }, (_, i) => withLayer({ originalId: i }).layers[0]),
  });

  it.each([
    ["a minimal record", minimal(), true],
    ["32 layers", layers(32), true],
    ["33 layers", layers(33), false],
    [
      "65 macros",
      { ...minimal(), macros: Array.from({ length: 65 }, (_, id) => ({ id, name: "m", steps: [] })) },
      false,
    ],
    [
      "64 macros",
      { ...minimal(), macros: Array.from({ length: 64 }, (_, id) => ({ id, name: "m", steps: [] })) },
      true,
    ],
    ["a binding at position 255", binding({ position: 255 }), true],
    ["a binding at position 256", binding({ position: 256 }), false],
    ["a behaviour name with a hyphen", binding({ behavior: "my-beh" }), false],
    ["an empty behaviour name", binding({ behavior: "" }), false],
    ["a fractional parameter", binding({ param1: 1.5 }), false],
    ["a string source id", binding({ sourceBehaviorId: "3" }), false],
    ["three factory layer ids", { ...minimal(), factoryLayerIds: [1, 2, 3] }, false],
    ["originalIndex 0", withLayer({ originalIndex: 0 }), false],
    ["a layer name of 129 characters", withLayer({ name: "x".repeat(129) }), false],
    ["a numeric serial", { ...minimal(), deviceSerial: 5 }, false],
    ["schema 2", { ...minimal(), schema: 2 }, false],
    ["an array", [minimal()], false],
  ])("%s", (_name, value, accepted) => {
    expect(parseSettingsBackup(JSON.stringify(value)) !== null).toBe(accepted);
  });

  it("counts the text's length in characters and stops at 250,000", () => {
    const base = JSON.stringify(minimal());
    const pad = (n: number) => base.slice(0, -1) + `,"pad":"${"字".repeat(n - base.length - 9)}"}`;
    expect(pad(250_000)).toHaveLength(250_000);
    expect(parseSettingsBackup(pad(250_000))).not.toBeNull();
    expect(parseSettingsBackup(pad(250_001))).toBeNull();
    expect(parseSettingsBackup("{")).toBeNull();
    expect(parseSettingsBackup(null)).toBeNull();
  });

  it("writes the fields in their fixed order and leaves absent ones out", () => {
    const text = serializeSettingsBackup({
      ...minimal(),
      restoreReady: true,
      deviceSerial: "ab",
      firmwareVersion: undefined,
    });
    expect(Object.keys(JSON.parse(text))).toEqual([
      "schema",
      "capturedAt",
      "deviceSerial",
      "mainLayerId",
      "factoryLayerIds",
      "layers",
      "macros",
      "restoreReady",
    ]);
  });
});

describe("storage", () => {
  it("stores one record per serial, reads it back, marks it and discards it", () => {
    const storage = memoryStorage();
    const record = { ...minimal(), deviceSerial: "d04b" };
    persistSettingsBackup(record, storage);
    expect([...storage.map.keys()]).toEqual(["dv.pendingSettingsRecoveryBackup.v1.d04b"]);
    expect(pendingSettingsBackup("d04b", storage)).toEqual(record);
    markSettingsBackupReady(true, "d04b", storage);
    expect(pendingSettingsBackup("d04b", storage)?.restoreReady).toBe(true);
    markSettingsBackupReady(true, "other", storage);
    expect(storage.map.size).toBe(1);
    discardSettingsBackup("d04b", storage);
    expect(pendingSettingsBackup("d04b", storage)).toBeNull();
  });

  it("keys a backup without serial as unknown", () => {
    expect(backupStorageKey(undefined)).toBe("dv.pendingSettingsRecoveryBackup.v1.unknown");
    expect(backupStorageKey("")).toBe("dv.pendingSettingsRecoveryBackup.v1.unknown");
  });

  it("refuses what it cannot prove stored, and what is not a backup", () => {
    const lying: BackupStorage = { getItem: () => "{}", setItem: () => {}, removeItem: () => {} };
    expect(() => persistSettingsBackup(minimal(), lying)).toThrow("Backup could not be verified on this computer");
    const full: BackupStorage = {
      ...lying,
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
    };
    expect(() => persistSettingsBackup(minimal(), full)).toThrow("QuotaExceededError");
    const bad = { ...minimal(), layers: [{ ...layerRecord(), name: "x".repeat(200) }] };
    expect(() => persistSettingsBackup(bad, memoryStorage())).toThrow("Invalid backup data");
    expect(() => discardSettingsBackup("x", lying)).toThrow("Backup could not be removed from this computer");
    const unreadable: BackupStorage = {
      ...lying,
      getItem: () => {
        throw new Error("denied");
      },
    };
    expect(pendingSettingsBackup("x", unreadable)).toBeNull();
  });
});

function layerRecord() {
  return { originalId: 3, originalIndex: 1, name: "L", deviceIcon: 0, keys: [], sensors: [], keyNames: [] };
}

describe("captureSettingsBackup", () => {
  it("saves every layer after the main one, by node name, without the layer-switch keys", async () => {
    const kb = customizedKeyboard();
    kb.layers[3].bindings[2] = { behaviorId: B.kp, param1: 0x07001e, param2: 0 };
    kb.layers[3].keyNames.push({ keyPosition: 2, name: "prev" }, { keyPosition: 4, name: "next" });
    const record = await captureSettingsBackup(kb.call, {
      deviceSerial: "d04b",
      firmwareVersion: "fw-1",
      targetFirmwareVersion: "fw-2",
      now: NOW,
    });
    expect(record).toMatchObject({
      schema: 1,
      capturedAt: "2025-03-04T05:06:07.089Z",
      deviceSerial: "d04b",
      mainLayerId: 0,
      factoryLayerIds: [1, 2],
    });
    expect(record.layers.map((l) => [l.originalId, l.originalIndex, l.name, l.knobSensitivity])).toEqual([
      [1, 1, "Codex", 3],
      [2, 2, "WorkBuddy", 3],
      [3, 3, "Fn", 7],
      [4, 4, "Media", 9],
    ]);
    const fn = record.layers[2];
    expect(fn.keys.map((k) => k.position)).toEqual([0, 1, 3, 5, 6, 7]);
    expect(fn.keys[0]).toEqual({
      position: 0,
      behavior: "user_macro",
      sourceBehaviorId: B.user_macro,
      param1: 5,
      param2: 0,
    });
    expect(fn.keys[1].behavior).toBe("mo");
    expect(fn.sensors).toEqual([
      { position: 0, behavior: "inc_dec_kp", sourceBehaviorId: B.enc, param1: 0x0c00e9, param2: 0x0c00ea },
    ]);
    expect(fn.keyNames).toEqual([{ position: 0, name: "宏" }]);
    expect(record.macros).toEqual([{ id: 5, name: "Hello", steps: [{ text: { text: "hi" } }, { delay: { ms: 20 } }] }]);
    expect(kb.writes()).toEqual([]);
  });

  it("leaves out bindings of behaviour 0 unless the keyboard has a behaviour 0", async () => {
    const kb = new FakeKeyboard([
      ...factoryLayers(),
      layer(3, "Z", (i) => ({ behaviorId: i === 0 ? 0 : B.trans, param1: 0, param2: 0 })),
    ]);
    let record = await captureSettingsBackup(kb.call, { now: NOW });
    expect(record.layers[2].keys.map((k) => k.position)).toEqual([1, 3, 5, 6, 7]);
    kb.behaviors.push({ id: 0, displayName: "Zero", identifier: "zero" });
    record = await captureSettingsBackup(kb.call, { now: NOW });
    expect(record.layers[2].keys[0]).toMatchObject({ position: 0, behavior: "zero" });
  });

  it("backs up exactly the referenced macros and fails when one is gone", async () => {
    const kb = new FakeKeyboard(
      [
        ...factoryLayers(),
        layer(3, "M", (i) =>
          i === 0 ? { behaviorId: B.user_macro, param1: 5, param2: 0 } : { behaviorId: B.trans, param1: 0, param2: 0 },
        ),
      ],
      [5, 6, 7, 8].map((id) => ({ id, name: `m${id}`, steps: [] })),
    );
    kb.layers[3].sensorBindings = [{ behaviorId: B.enc_macro, param1: 6, param2: 7 }];
    const record = await captureSettingsBackup(kb.call, { now: NOW });
    expect(record.macros.map((m) => m.id)).toEqual([5, 6, 7]);
    kb.macros = kb.macros.filter((m) => m.id !== 6);
    await expect(captureSettingsBackup(kb.call, { now: NOW })).rejects.toThrow("A referenced macro could not be read");
  });

  it.each([
    ["unsaved edits", (kb: FakeKeyboard) => (kb.unsaved = true), "unsavedChanges"],
    ["no layers", (kb: FakeKeyboard) => (kb.layers = []), "Could not read keyboard layers"],
    ["no behaviours", (kb: FakeKeyboard) => (kb.behaviors = []), "Could not read keyboard behaviors"],
    [
      "an unknown behaviour",
      (kb: FakeKeyboard) => (kb.layers[1].bindings[5] = { behaviorId: 99, param1: 0, param2: 0 }),
      "Unknown behavior 99 at position 5",
    ],
  ])("fails on %s without writing", async (_name, arrange, message) => {
    const kb = customizedKeyboard();
    arrange(kb);
    await expect(captureSettingsBackup(kb.call, { now: NOW })).rejects.toThrow(message);
    expect(kb.writes()).toEqual([]);
  });

  it("goes on without sensitivities when the keyboard cannot give them", async () => {
    const kb = customizedKeyboard().fault("getKnobSensitivity", { reject: new Error("Meta error: 3") });
    const record = await captureSettingsBackup(kb.call, { now: NOW });
    expect(record.layers.every((l) => l.knobSensitivity === undefined)).toBe(true);
  });
});

describe("restoreSettingsBackup", () => {
  async function backupAndReset() {
    const kb = customizedKeyboard();
    const record = await captureSettingsBackup(kb.call, { now: NOW });
    kb.factoryReset();
    kb.calls = [];
    return { kb, record };
  }

  it("rebuilds the chosen layers right after the main layer and reads them back", async () => {
    const { kb, record } = await backupAndReset();
    const names: string[] = [];
    await restoreSettingsBackup(kb.call, record, [4, 3], (n) => names.push(n));
    expect(kb.layers.map((l) => l.name)).toEqual(["Base", "Fn", "Media", "Codex", "WorkBuddy"]);
    const [fn, media] = [kb.layers[1], kb.layers[2]];
    expect(fn.bindings[0]).toEqual({ behaviorId: B.user_macro, param1: 5, param2: 0 });
    expect(fn.bindings[1]).toEqual({ behaviorId: B.mo, param1: media.id, param2: 0 });
    expect(fn.keyNames).toEqual([{ keyPosition: 0, name: "宏" }]);
    expect(media.deviceIcon).toBe(0);
    expect(kb.sensitivities.slice(1, 3)).toEqual([7, 9]);
    expect(kb.macros.map((m) => [m.id, m.name])).toEqual([[5, "Hello"]]);
    expect(kb.unsaved).toBe(false);
    expect(names).toEqual(["Fn", "Media", "Fn", "Media"]);
  });

  it("maps chosen factory layers onto the keyboard's own", async () => {
    const { kb, record } = await backupAndReset();
    await restoreSettingsBackup(kb.call, record, [2]);
    expect(kb.calls).not.toContain("addLayer");
    expect(kb.layers.map((l) => l.name)).toEqual(["Base", "WorkBuddy", "Codex"]);
  });

  it.each([
    [
      "four layers on the keyboard",
      (kb: FakeKeyboard) => kb.layers.push(layer(9, "x")),
      [3, 4],
      "Restore requires a keyboard with only its three factory layers",
    ],
    [
      "unsaved edits",
      (kb: FakeKeyboard) => (kb.unsaved = true),
      [3, 4],
      "Save or discard current edits before restoring",
    ],
    ["a layer reference not chosen", () => {}, [3], "Fn: referenced layer 4 was not selected"],
    ["too few free slots", (kb: FakeKeyboard) => (kb.capacity = 4), [3, 4], "Not enough free layer slots"],
    [
      "a behaviour the firmware lacks",
      (kb: FakeKeyboard) => (kb.behaviors = kb.behaviors.filter((b) => b.id !== B.enc)),
      [3, 4],
      "Fn: unsupported behavior inc_dec_kp",
    ],
    [
      "a name too long in bytes",
      (kb: FakeKeyboard) => (kb.maxLayerNameLength = 4),
      [4],
      "Media: layer name is too long for this firmware",
    ],
  ])("fails before any write on %s", async (_name, arrange, chosen, message) => {
    const { kb, record } = await backupAndReset();
    arrange(kb);
    await expect(restoreSettingsBackup(kb.call, record, chosen)).rejects.toThrow(message);
    expect(kb.writes()).toEqual([]);
  });

  it("names a missing macro before writing", async () => {
    const { kb, record } = await backupAndReset();
    await expect(restoreSettingsBackup(kb.call, { ...record, macros: [] }, [3, 4])).rejects.toThrow("Missing macro 5");
    expect(kb.writes()).toEqual([]);
  });

  it("does nothing for an empty choice", async () => {
    const { kb, record } = await backupAndReset();
    await restoreSettingsBackup(kb.call, record, [99]);
    expect(kb.calls).toEqual([]);
  });

  it.each([
    [
      "a binding lost on read-back",
      (kb: FakeKeyboard) =>
        (kb.mangleKeymap = (ls) => void (ls[1] && (ls[1].bindings[3] = { behaviorId: B.trans, param1: 0, param2: 0 }))),
      "Fn: read-back verification failed",
    ],
    [
      "a refused key write",
      (kb: FakeKeyboard) => kb.fault("setLayerBinding", { answer: 3 }),
      "Fn: failed to write key 0",
    ],
    [
      "a refused save",
      (kb: FakeKeyboard) => kb.fault("saveChanges", { answer: { err: 3 } }),
      "Keyboard rejected restored settings (3)",
    ],
    [
      "a save without answer",
      (kb: FakeKeyboard) => kb.fault("saveChanges", { answer: undefined }),
      "Keyboard rejected restored settings (unknown)",
    ],
    ["a refused macro", (kb: FakeKeyboard) => kb.fault("setMacro", { answer: 5 }), "Could not restore macro Hello"],
    [
      "no layer slot after all",
      (kb: FakeKeyboard) => kb.fault("addLayer", { answer: { err: 2 } }),
      "Fn: could not create layer",
    ],
    [
      "a macro lost on read-back",
      (kb: FakeKeyboard) => kb.fault("getMacros", { answer: { macros: [] } }),
      "Hello: macro read-back verification failed",
    ],
  ])("reports %s", async (_name, arrange, message) => {
    const { kb, record } = await backupAndReset();
    arrange(kb);
    await expect(restoreSettingsBackup(kb.call, record, [3, 4])).rejects.toThrow(message);
  });
});
