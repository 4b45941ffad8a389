import { describe, expect, test, vi } from "vitest";
import { EditRunner, type EditOperation } from "../../src/editor/undo/EditRunner";
import { KeymapReloader, memoryCopy } from "../../src/editor/data/keymapCopy";
import { bindingEdit, keyNameEdit, sensorBindingEdit } from "../../src/editor/data/keymapOps";
import {
  addLayerEdit,
  moveLayerEdit,
  removeLayerEdit,
  renameLayerEdit,
  type LayerOpsContext,
} from "../../src/editor/layers/layerOps";
import { Cancelled, readWithRetry, rpcWrite } from "../../src/editor/data/retry";
import { resolveWellKnownBehaviorIds } from "../../src/editor/data/wellKnownBehaviors";
import type { BehaviorDetails, Keymap } from "../../src/editor/types";
import { FakeKeyboard } from "./support/fakeKeyboard";
import { layerOpsOver } from "./support/layerOps";
import { NotConnected } from "../../src/editor/data/device";
import { KeyboardRefusal } from "../../src/editor/undo/editErrors";
import { RpcTimeoutError } from "../../src/rpc/errors";

async function setup(layers = 3, keys = 6, prepare?: (kb: FakeKeyboard) => void) {
  const kb = new FakeKeyboard(layers, keys);
  prepare?.(kb);
  const { copy, selection, ops: ctx } = await layerOpsOver(kb, 3);
  const onError = vi.fn();
  const runner = new EditRunner(onError);
  return { kb, copy, ctx, selection, runner, onError };
}

const binding = (param1: number) => ({ behaviorId: 1, param1, param2: 0 });
const ids = (km: Keymap | undefined) => km!.layers.map((l) => l.id);

describe("key edits", () => {
  test("a binding edit, its undo and redo keep keyboard and copy equal, bit 31 included", async () => {
    const { kb, copy, ctx, runner } = await setup();
    const old = copy.value!.layers[1].bindings[2];
    await runner.submit(bindingEdit(ctx, { layerId: 1, keyPosition: 2 }, binding(0x80070004)));
    expect(kb.working.layers[1].bindings[2]).toEqual(binding(0x80070004));
    expect(copy.value).toEqual(kb.working);
    await runner.undo();
    expect(kb.working.layers[1].bindings[2]).toEqual(old);
    expect(copy.value).toEqual(kb.working);
    await runner.redo();
    expect(copy.value!.layers[1].bindings[2].param1).toBe(0x80070004);
  });

  test("an edit queued behind a move patches the layer it was made on, found by id", async () => {
    const { kb, copy, ctx, runner } = await setup(4);
    void runner.submit(moveLayerEdit(ctx, 1, 3));
    await runner.submit(bindingEdit(ctx, { layerId: 1, keyPosition: 0 }, binding(0x070010)));
    expect(ids(copy.value)).toEqual([0, 2, 3, 1]);
    expect(copy.value).toEqual(kb.working);
    expect(copy.value!.layers[3].bindings[0]).toEqual(binding(0x070010));
  });

  test("a refused write fails the step and leaves the copy unchanged", async () => {
    const { kb, copy, ctx, runner, onError } = await setup();
    kb.refuse.set("setLayerBinding", { code: 3, times: 1 });
    const before = copy.value;
    await runner.submit(bindingEdit(ctx, { layerId: 0, keyPosition: 0 }, binding(5)));
    expect(onError).toHaveBeenCalledWith(new KeyboardRefusal("Failed to set binding (3)"));
    expect(copy.value).toBe(before);
    expect(runner.getState().canUndo).toBe(false);
  });

  test("no connection fails with Not connected", async () => {
    const { ctx, runner, onError } = await setup();
    await runner.submit(bindingEdit({ ...ctx, device: () => null }, { layerId: 0, keyPosition: 0 }, binding(5)));
    expect(onError).toHaveBeenCalledWith(new NotConnected());
  });

  test("undoing a sensor binding on a layer that had none reads the keymap again", async () => {
    const { kb, copy, ctx, runner } = await setup();
    await runner.submit(sensorBindingEdit(ctx, { layerId: 2, sensorIndex: 0 }, binding(9)));
    expect(copy.value!.layers[2].sensorBindings![0]).toEqual(binding(9));
    kb.calls = [];
    await runner.undo();
    expect(kb.calls).toEqual(["getKeymap"]);
  });

  test("a key name is changed in place or appended, and undone", async () => {
    const { kb, copy, ctx, runner } = await setup();
    await runner.submit(keyNameEdit(ctx, { layerId: 1, keyPosition: 3 }, "上移"));
    expect(copy.value!.layers[1].keyNames).toEqual([{ keyPosition: 3, name: "上移" }]);
    await runner.submit(keyNameEdit(ctx, { layerId: 1, keyPosition: 3 }, "下移"));
    expect(copy.value!.layers[1].keyNames).toEqual([{ keyPosition: 3, name: "下移" }]);
    await runner.undo();
    await runner.undo();
    expect(kb.working.layers[1].keyNames).toEqual([{ keyPosition: 3, name: "" }]);
    expect(copy.value).toEqual(kb.working);
  });
});

describe("an edit whose answer never came", () => {
  type Lost = Parameters<FakeKeyboard["loseAnswer"]>[0];
  const kinds: [string, Lost, (ctx: LayerOpsContext) => EditOperation][] = [
    ["a binding", "setLayerBinding", (ctx) => bindingEdit(ctx, { layerId: 1, keyPosition: 2 }, binding(0x070029))],
    [
      "a sensor binding",
      "setLayerSensorBinding",
      (ctx) => sensorBindingEdit(ctx, { layerId: 1, sensorIndex: 0 }, binding(9)),
    ],
    ["a key name", "setLayerKeyName", (ctx) => keyNameEdit(ctx, { layerId: 1, keyPosition: 3 }, "上移")],
    ["a layer name", "setLayerProps", (ctx) => renameLayerEdit(ctx, 1, "L1", "Codex")],
    ["a new layer", "addLayer", (ctx) => addLayerEdit(ctx)],
    ["a removed layer", "removeLayer", (ctx) => removeLayerEdit(ctx, { index: 2, layerId: 2 })],
    ["a moved layer", "moveLayer", (ctx) => moveLayerEdit(ctx, 1, 2)],
  ];
  const cases = kinds.flatMap(([what, method, op]) =>
    [true, false].map((landed) => [what, landed ? "landed" : "did not land", method, op, landed] as const),
  );

  test.each(cases)(
    "%s that %s: the page shows what the keyboard holds, and the history agrees",
    async (_, __, method, op, landed) => {
      const { kb, copy, ctx, runner, onError } = await setup(3, 6, (k) => {
        k.working.layers[1].sensorBindings = [binding(8)];
        k.working.layers[1].keyNames = [{ keyPosition: 3, name: "Up" }];
      });
      const before = structuredClone(kb.working);
      kb.loseAnswer(method, landed);
      await runner.submit(op(ctx));
      expect(kb.calls).toContain(method);
      expect(copy.value).toEqual(kb.working);
      expect(kb.working).not.toEqual(landed ? before : undefined);
      if (!landed) expect(kb.working).toEqual(before);
      expect(runner.getState().canUndo).toBe(landed);
      expect(onError.mock.calls).toEqual(landed ? [] : [[new RpcTimeoutError("RPC timeout")]]);
      if (!landed) return;
      await runner.undo();
      expect(kb.working).toEqual(before);
      expect(copy.value).toEqual(kb.working);
    },
  );

  test("an undo whose answer never came counts as done once the keyboard holds the old value", async () => {
    const { kb, copy, ctx, runner, onError } = await setup();
    const before = structuredClone(kb.working);
    await runner.submit(bindingEdit(ctx, { layerId: 1, keyPosition: 2 }, binding(0x070029)));
    kb.loseAnswer("setLayerBinding", true);
    await runner.undo();
    expect(kb.working).toEqual(before);
    expect(copy.value).toEqual(before);
    expect(runner.getState()).toMatchObject({ canUndo: false, canRedo: true });
    expect(onError).not.toHaveBeenCalled();
  });

  test("when the read-back fails too, the write's own failure is reported and nothing is recorded", async () => {
    const { kb, copy, ctx, runner, onError } = await setup();
    const before = copy.value;
    kb.loseAnswer("setLayerBinding", true);
    kb.refuse.set("getKeymap", { code: 1, times: 1 });
    await runner.submit(bindingEdit(ctx, { layerId: 1, keyPosition: 2 }, binding(0x070029)));
    expect(onError.mock.calls).toEqual([[new RpcTimeoutError("RPC timeout")]]);
    expect(copy.value).toBe(before);
    expect(runner.getState().canUndo).toBe(false);
  });

  test("two edits of one key queued behind each other undo one by one", async () => {
    const { kb, ctx, runner } = await setup();
    const original = kb.working.layers[1].bindings[2];
    void runner.submit(bindingEdit(ctx, { layerId: 1, keyPosition: 2 }, binding(0x070028)));
    await runner.submit(bindingEdit(ctx, { layerId: 1, keyPosition: 2 }, binding(0x070029)));
    await runner.undo();
    expect(kb.working.layers[1].bindings[2]).toEqual(binding(0x070028));
    await runner.undo();
    expect(kb.working.layers[1].bindings[2]).toEqual(original);
  });
});

describe("layer operations", () => {
  test("removing the last layer selects the previous one; undo restores it at its old index", async () => {
    const { kb, copy, ctx, selection, runner } = await setup(3);
    selection.layer = 2;
    await runner.submit(removeLayerEdit(ctx, { index: 2, layerId: 2 }));
    expect(selection).toEqual({ layer: 1, key: undefined });
    expect(ids(copy.value)).toEqual([0, 1]);
    kb.calls = [];
    await runner.undo();
    expect(kb.calls).toEqual(["restoreLayer", "getKeymap"]);
    expect(ids(copy.value)).toEqual([0, 1, 2]);
    expect(selection.layer).toBe(2);
  });

  test("the main layer cannot be removed", async () => {
    const { kb, ctx, runner, onError } = await setup();
    await runner.submit(removeLayerEdit(ctx, { index: 0, layerId: 0 }));
    expect(onError).toHaveBeenCalledWith(new Error("主控层不可删除"));
    expect(kb.calls).not.toContain("removeLayer");
  });

  test("add, undo, redo brings back the same layer id, so older history still finds it", async () => {
    const { kb, copy, ctx, runner } = await setup(2);
    await runner.submit(addLayerEdit(ctx));
    const added = copy.value!.layers[2].id;
    await runner.submit(renameLayerEdit(ctx, added, "", "Codex"));
    await runner.undo();
    await runner.undo();
    expect(ids(copy.value)).toEqual([0, 1]);
    await runner.redo();
    await runner.redo();
    expect(ids(copy.value)).toEqual([0, 1, added]);
    expect(kb.working.layers[2]).toMatchObject({ id: added, name: "Codex" });
    expect(copy.value).toEqual(kb.working);
  });

  test("undo of an add removes that layer even after another layer moved in front of it", async () => {
    const { kb, copy, ctx, runner } = await setup(3);
    await runner.submit(addLayerEdit(ctx));
    const added = copy.value!.layers[3].id;
    await runner.submit(moveLayerEdit(ctx, 3, 1));
    await runner.undo(); // the move
    await kb.moveLayer(3, 1); // someone else moves it on the keyboard
    await ctx.reload();
    await runner.undo(); // the add
    expect(ids(copy.value)).toEqual([0, 1, 2]);
    expect(kb.stash.has(added)).toBe(true);
  });

  test("a rename keeps the layer's device icon", async () => {
    const { kb, copy, ctx, runner } = await setup();
    kb.working.layers[1].deviceIcon = 0;
    await ctx.reload();
    await runner.submit(renameLayerEdit(ctx, 1, "L1", "手机"));
    expect(kb.working.layers[1]).toMatchObject({ name: "手机", deviceIcon: 0 });
    expect(copy.value!.layers[1].name).toBe("手机");
  });

  test("a move keeps the selection on its layer; a failed move restores the copy and records nothing", async () => {
    const { kb, copy, ctx, selection, runner, onError } = await setup(4);
    selection.layer = 2;
    await runner.submit(moveLayerEdit(ctx, 2, 1));
    expect(ids(copy.value)).toEqual([0, 2, 1, 3]);
    expect(selection.layer).toBe(1);
    kb.refuse.set("moveLayer", { code: 1, times: 1 });
    const before = copy.value;
    await runner.submit(moveLayerEdit(ctx, 1, 3));
    expect(onError).toHaveBeenCalledTimes(1);
    expect(copy.value).toBe(before);
    await runner.undo();
    expect(ids(copy.value)).toEqual([0, 1, 2, 3]);
    expect(runner.getState().canUndo).toBe(false);
  });

  test("moves from or to the main layer are refused", async () => {
    const { kb, ctx, runner, onError } = await setup();
    await runner.submit(moveLayerEdit(ctx, 1, 0));
    expect(onError).toHaveBeenCalledTimes(1);
    expect(kb.calls).not.toContain("moveLayer");
  });
});

describe("reads and writes", () => {
  test("a read that fails twice succeeds on the third try, 500 ms apart", async () => {
    const sleeps: number[] = [];
    let n = 0;
    const value = await readWithRetry(
      async () => {
        if (++n < 3) throw new Error("busy");
        return "keymap";
      },
      3,
      500,
      { cancelled: false },
      async (ms) => void sleeps.push(ms),
    );
    expect(value).toBe("keymap");
    expect(sleeps).toEqual([500, 500]);
  });

  test("a cancelled run stores nothing", async () => {
    const flag = { cancelled: false };
    const run = readWithRetry(
      async () => {
        flag.cancelled = true;
        return 1;
      },
      3,
      500,
      flag,
      async () => {},
    );
    await expect(run).rejects.toBeInstanceOf(Cancelled);
  });

  test.each([
    ["not accepted, then throws → throws the second error", [false, new Error("second")], "throws"],
    ["not accepted twice → the second reply", [false, false], false],
    ["throws, then accepted → the second reply", [new Error("first"), true], true],
  ])("rpcWrite: %s", async (_name, replies, expected) => {
    const sleeps: number[] = [];
    let i = 0;
    const send = async () => {
      const r = replies[i++];
      if (r instanceof Error) throw r;
      return r as boolean;
    };
    const run = rpcWrite(
      send,
      (r) => r === true,
      async (ms) => void sleeps.push(ms),
    );
    if (expected === "throws") await expect(run).rejects.toThrow("second");
    else expect(await run).toBe(expected);
    expect(sleeps).toEqual([120]);
  });

  test("two reloads whose replies come back in reverse order: the later call wins", async () => {
    const copy = memoryCopy();
    const pending: ((k: Keymap) => void)[] = [];
    const reloader = new KeymapReloader(() => new Promise<Keymap>((r) => pending.push(r)), copy);
    const first = reloader.reload();
    const second = reloader.reload();
    const km = (n: number) => ({
      layers: [],
      availableLayers: n,
      maxLayerNameLength: 0,
      sensorCount: 0,
      sensorPositions: [],
    });
    pending[1](km(2));
    pending[0](km(1));
    await Promise.all([first, second]);
    expect(copy.value!.availableLayers).toBe(2);
  });
});

describe("well-known behaviours", () => {
  const b = (id: number, displayName: string, identifier = ""): BehaviorDetails => ({
    id,
    displayName,
    identifier,
    metadata: [],
  });
  test("the lowest id wins by role; knob pairs by display name, the highest id wins", () => {
    const map = new Map(
      [
        b(7, "kp", "kp"),
        b(3, "Key Press", "key_press"),
        b(5, "按键对"),
        b(9, "按键对"),
        b(4, "Macro", "user_macro"),
        b(6, "User Macro"),
        b(2, "组合键"),
      ].map((x) => [x.id, x]),
    );
    expect(resolveWellKnownBehaviorIds(map)).toEqual({ kp: 3, keyChord: 2, userMacro: 6, knobKeyPair: 9 });
  });
});
