import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { applyPresetLayer, behaviorLookup, type PresetApplyEnv } from "../../src/editor/presets/apply";
import { OFFICIAL_PRESETS } from "../../src/editor/presets/official";
import { validateLayerPreset, type LayerPreset } from "../../src/editor/presets/schema";
import { EditRunner } from "../../src/editor/undo/EditRunner";
import type { BehaviorDetails, BehaviorMap } from "../../src/editor/types";
import { FakeKeyboard } from "./support/fakeKeyboard";
import { layerOpsOver } from "./support/layerOps";

const BEHAVIORS: BehaviorDetails[] = [
  { id: 1, displayName: "Key Press", identifier: "key_press", metadata: [] },
  { id: 3, displayName: "Toggle Layer", identifier: "toggle_layer", metadata: [] },
  { id: 9, displayName: "按键对", identifier: "enc_key_pair", metadata: [] },
];

async function setUp(layers = 2) {
  const kb = new FakeKeyboard(layers, 61);
  kb.behaviors = BEHAVIORS;
  const { copy, selection, ops } = await layerOpsOver(kb);
  const errors: unknown[] = [];
  const runner = new EditRunner((e) => errors.push(e));
  const icons = new Map<number, string[]>();
  const env: PresetApplyEnv = {
    ops,
    behaviors: () => new Map(BEHAVIORS.map((b) => [b.id, b])) as BehaviorMap,
    submit: (op) => runner.submit(op),
    storeIcons: (id, list) => void icons.set(id, list),
    sleep: async () => {},
  };
  return { kb, copy, env, runner, errors, icons, selection };
}

const codex = OFFICIAL_PRESETS.find((p) => p.id === "harness-codex")!;
const workbuddy = OFFICIAL_PRESETS.find((p) => p.id === "harness-workbuddy")!;

describe("applying a preset", () => {
  beforeEach(() => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  test("writes, verifies and saves a new layer; undo removes it", async () => {
    const { kb, env, runner, errors, icons, selection } = await setUp();
    const result = await applyPresetLayer(codex, env);
    expect(result).toEqual({ ok: true, layerIndex: 2, layerId: 2, layerName: "Codex" });
    const layer = kb.saved.layers[2];
    expect(layer.bindings[0]).toEqual({ behaviorId: 1, param1: 0x03070007, param2: 0 });
    expect(layer.bindings[6]).toEqual({ behaviorId: 3, param1: 11, param2: 0 });
    expect(layer.sensorBindings?.[0]).toEqual({ behaviorId: 9, param1: 0x07004f, param2: 0x070050 });
    expect(layer.keyNames.find((k) => k.keyPosition === 5)?.name).toBe("换行");
    expect([layer.name, layer.deviceIcon]).toEqual(["Codex", 1]);
    expect(kb.unsaved()).toBe(false);
    expect(icons.get(2)).toEqual(["desktop"]);
    expect(selection.layer).toBe(2);
    expect(errors).toEqual([]);
    await runner.undo();
    expect(kb.working.layers).toHaveLength(2);
  });

  test("a workbuddy preset names its layer after the harness table", async () => {
    const { env } = await setUp();
    expect(await applyPresetLayer(workbuddy, env)).toMatchObject({ ok: true, layerName: "WorkBuddy" });
  });

  test("pending changes: nothing is written", async () => {
    const { kb, env } = await setUp();
    kb.working.layers[1].name = "changed";
    kb.calls = [];
    expect(await applyPresetLayer(codex, env)).toEqual({ ok: false, reason: "unsaved" });
    expect(kb.calls).toEqual(["checkUnsavedChanges"]);
  });

  test("a key behaviour the device lacks stops before any layer is added; a missing sensor behaviour only drops that binding", async () => {
    const { kb, env } = await setUp();
    expect(
      await applyPresetLayer(
        OFFICIAL_PRESETS.find((p) => p.id === "ppt")!,
        env,
      ),
    ).toEqual({ ok: false, reason: "unsupported", skipped: ["os_ppt_f5", "os_ppt_sf5"] });
    expect(kb.calls).not.toContain("addLayer");
    const env2 = {
      ...env,
      behaviors: () => new Map(BEHAVIORS.filter((b) => b.id !== 9).map((b) => [b.id, b])) as BehaviorMap,
    };
    expect(await applyPresetLayer(codex, env2)).toMatchObject({ ok: true });
    expect(kb.calls).not.toContain("setLayerSensorBinding");
  });

  test("no free layer slot", async () => {
    const { env, copy } = await setUp();
    copy.value!.availableLayers = 0;
    expect(await applyPresetLayer(codex, env)).toEqual({ ok: false, reason: "no-slot" });
  });

  test("a write refused once and accepted on the second try counts as success", async () => {
    const { kb, env } = await setUp();
    kb.refuse.set("setLayerBinding", { code: 2, times: 1 });
    expect(await applyPresetLayer(codex, env)).toMatchObject({ ok: true });
  });

  test("a refusal part-way removes the new layer and leaves no undo entry", async () => {
    const { kb, env, runner, errors } = await setUp();
    kb.refuse.set("setLayerKeyName", { code: 1, times: 2 });
    expect(await applyPresetLayer(codex, env)).toEqual({ ok: false, reason: "failed" });
    expect(kb.working.layers.map((l) => l.id)).toEqual([0, 1]);
    expect(errors).toHaveLength(1);
    expect(runner.getState().canUndo).toBe(false);
  });

  test("labels longer than the keyboard keeps are cut before they are written and verified", async () => {
    const { kb, env } = await setUp();
    const long = validateLayerPreset(
      {
        schema: 1,
        id: "long",
        name: "很长的名字超过了二十个字节的限制",
        keys: [{ keyPosition: 0, behavior: "kp", param1: 0x070004, label: "一二三四五六七" }],
      },
      "shared",
    )!;
    const result = await applyPresetLayer(long, env);
    expect(result).toMatchObject({ ok: true, layerName: "很长的名字超" });
    expect(kb.saved.layers[2].keyNames.find((k) => k.keyPosition === 0)?.name).toBe("一二三四五");
  });

  test("the rollback never removes a layer that moved into the new layer's place", async () => {
    const { kb, env } = await setUp(3);
    // The keyboard answers the add, then a stray reorder moves another layer into that index before the rollback.
    const add = kb.addLayer.bind(kb);
    kb.addLayer = async () => {
      const reply = await add();
      kb.working.layers.splice(1, 0, kb.working.layers.pop()!);
      return reply;
    };
    kb.refuse.set("setLayerKeyName", { code: 1, times: 2 });
    await applyPresetLayer(codex, env);
    expect(kb.working.layers.map((l) => l.id)).toEqual([0, 1, 2]);
  });

  test("behaviour names resolve by identifier, display name, node and label; a later id wins", () => {
    const table = behaviorLookup(
      new Map(
        BEHAVIORS.concat([{ id: 12, displayName: "Key Press", identifier: "kp2", metadata: [] }]).map((b) => [b.id, b]),
      ),
    );
    expect([
      table.get("kp"),
      table.get("key_press"),
      table.get("按键"),
      table.get("Key Press"),
      table.get("enc_key_pair"),
    ]).toEqual([12, 1, 12, 12, 9]);
  });
});

describe("a preset whose keys are given outside", () => {
  test("the layer-switch positions are never written", async () => {
    const { kb, env } = await setUp();
    const outside = validateLayerPreset(
      {
        schema: 1,
        id: "o",
        name: "O",
        keys: [
          { keyPosition: 2, behavior: "kp", param1: 0x070004 },
          { keyPosition: 3, behavior: "kp", param1: 0x070005 },
        ],
      },
      "shared",
    ) as LayerPreset;
    await applyPresetLayer(outside, env);
    expect(kb.saved.layers[2].bindings[2]).toEqual(kb.saved.layers[1].bindings[2]);
    expect(kb.saved.layers[2].bindings[3]).toEqual({ behaviorId: 1, param1: 0x070005, param2: 0 });
  });
});
