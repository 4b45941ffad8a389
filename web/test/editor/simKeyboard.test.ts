// The editor's edits, undo, save, discard and settings reset against the simulated keyboard,
// through the real RPC client, transport and a pseudo-terminal.
import { describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { call_rpc } from "../../src/rpc/client";
import { RequestResponseSchema, encodeMessage } from "../../src/rpc/messages";
import { rpcKeymapDevice } from "../../src/editor/data/rpcDevice";
import { bindingEdit, keyNameEdit, sensorBindingEdit } from "../../src/editor/data/keymapOps";
import { STEP_KINDS, emptyStep, toUiState } from "../../src/editor/macros/model";
import { useMacros } from "../../src/editor/macros/useMacros";
import { SCROLL_DOWN, SCROLL_UP, chooseKnobAction, knobSides } from "../../src/editor/knob/knobModel";
import { SensitivityWrites } from "../../src/editor/knob/sensitivity";
import { namesFrom, rpcBleDevice, saveChangedProfileNames } from "../../src/editor/ble/bleProfiles";
import { applyPresetLayer, type PresetApplyEnv } from "../../src/editor/presets/apply";
import { OFFICIAL_PRESETS } from "../../src/editor/presets/official";
import { layerShareCode } from "../../src/editor/share/exportLayer";
import { decodeShareCode } from "../../src/editor/share/shareCode";
import { addLayerEdit, moveLayerEdit, renameLayerEdit, type LayerOpsContext } from "../../src/editor/layers/layerOps";
import { EditRunner } from "../../src/editor/undo/EditRunner";
import { discardKeymap, resetKeyboardSettings, saveKeymap, type HandlerEnv } from "../../src/editor/undo/appHandlers";
import { resolveWellKnownBehaviorIds } from "../../src/editor/data/wellKnownBehaviors";
import type { KeymapDevice } from "../../src/editor/data/device";
import { connectClient, needSim, useSimulatedKeyboard } from "../rpc/sim";
import { layerOpsOver } from "./support/layerOps";

describe.skipIf(needSim)("editor against the simulated keyboard", { timeout: 60_000 }, () => {
  const kbd = useSimulatedKeyboard(["--unlocked"], { lazy: true });

  /** Starts the simulator (unlocked, with `simArgs`) and connects the editor's pieces to it. */
  async function editor(simArgs: string[] = []) {
    await kbd.start(simArgs);
    const { conn } = await connectClient(kbd.port);
    const device: KeymapDevice = rpcKeymapDevice(conn);
    const { copy, reloader, ops: ctx } = await layerOpsOver(device);
    const errors: unknown[] = [];
    const runner = new EditRunner((e) => errors.push(e));
    const toasts: string[] = [];
    const env: HandlerEnv = {
      device: () => device,
      toast: (o) => toasts.push(o.key),
      confirm: () => true,
      resetHistory: () => runner.reset(),
      drainEdits: () => runner.drain(),
      refreshConnection: () => void reloader.reload(),
    };
    return { conn, device, copy, ctx, runner, errors, toasts, env };
  }

  const simState = () => kbd.sim.state();

  it("changes a binding, undoes, redoes and saves; the keyboard holds what the screen shows", async () => {
    const { device, copy, ctx, runner, errors, toasts, env } = await editor();
    const ids = resolveWellKnownBehaviorIds(
      new Map(
        await Promise.all(
          (await device.listAllBehaviors()).map(async (id) => [id, await device.getBehaviorDetails(id)] as const),
        ),
      ),
    );
    expect(ids.kp).toBeDefined();
    const layer = copy.value!.layers[3];
    const old = layer.bindings[40];
    const rightGuiA = { behaviorId: ids.kp!, param1: 0x80070004, param2: 0 };
    await runner.submit(bindingEdit(ctx, { layerId: layer.id, keyPosition: 40 }, rightGuiA));
    expect((await device.getKeymap()).layers[3].bindings[40]).toEqual(rightGuiA);
    expect(copy.value).toEqual(await device.getKeymap());
    expect((await simState()).unsaved).toBe(true);

    await runner.undo();
    expect((await device.getKeymap()).layers[3].bindings[40]).toEqual(old);
    await runner.redo();
    expect((await device.getKeymap()).layers[3].bindings[40]).toEqual(rightGuiA);
    expect(copy.value).toEqual(await device.getKeymap());

    // Save while a key name edit is still on its way: save waits for it, so nothing stays pending.
    void runner.submit(keyNameEdit(ctx, { layerId: layer.id, keyPosition: 40 }, "上移"));
    expect(await saveKeymap(env)).toBe(true);
    expect(toasts).toEqual(["keymapSaveOk"]);
    expect((await simState()).unsaved).toBe(false);
    expect(await device.checkUnsavedChanges()).toBe(false);
    expect(errors).toEqual([]);
  });

  it("a refused write leaves the screen on the keyboard's state and records nothing", async () => {
    const { device, copy, ctx, runner, errors } = await editor();
    const before = copy.value;
    await runner.submit(bindingEdit(ctx, { layerId: 1, keyPosition: 5 }, { behaviorId: 999, param1: 0, param2: 0 }));
    expect(errors).toHaveLength(1);
    expect(copy.value).toBe(before);
    expect(copy.value).toEqual(await device.getKeymap());
    expect(runner.getState().canUndo).toBe(false);
  });

  it("layer add, rename and move, undone and redone, keep ids and icons", async () => {
    const { device, copy, ctx, runner, errors } = await editor();
    await runner.submit(addLayerEdit(ctx));
    const added = copy.value!.layers.at(-1)!.id;
    const icon = copy.value!.layers[1].deviceIcon;
    await runner.submit(renameLayerEdit(ctx, copy.value!.layers[1].id, copy.value!.layers[1].name, "智谱"));
    await runner.submit(moveLayerEdit(ctx, copy.value!.layers.length - 1, 1));
    expect(copy.value!.layers[1].id).toBe(added);
    expect(copy.value!.layers[2]).toMatchObject({ name: "智谱", deviceIcon: icon });
    for (let i = 0; i < 3; i++) await runner.undo();
    expect(copy.value!.layers.map((l) => l.name)).toEqual(["Base", "Codex", "WorkBuddy", "Fn", "Media"]);
    for (let i = 0; i < 3; i++) await runner.redo();
    expect(copy.value!.layers[1].id).toBe(added);
    expect(copy.value).toEqual(await device.getKeymap());
    expect(errors).toEqual([]);
  });

  it("discard restores the saved keymap; settings reset restores the stock one", async () => {
    const { device, copy, ctx, runner, env } = await editor();
    const stock = await device.getKeymap();
    await runner.submit(renameLayerEdit(ctx, 1, "Codex", "Other"));
    expect(await saveKeymap(env)).toBe(true);
    const saved = await device.getKeymap();
    await runner.submit(
      bindingEdit(ctx, { layerId: 2, keyPosition: 1 }, { ...saved.layers[2].bindings[1], param1: 0x0007001d }),
    );
    expect(await discardKeymap(env)).toBe(true);
    await vi.waitFor(async () => expect(copy.value).toEqual(saved), { timeout: 30_000 });
    expect(runner.getState().canUndo).toBe(false);
    expect(await resetKeyboardSettings(env)).toBe(true);
    expect((await device.getKeymap()).layers.map((l) => l.name)).toEqual(stock.layers.map((l) => l.name));
  });

  it("a save the keyboard refuses reports its code", async () => {
    const { ctx, runner, toasts, env } = await editor();
    await runner.submit(renameLayerEdit(ctx, 1, "Codex", "X"));
    await kbd.sim.command("save-error 3");
    expect(await saveKeymap(env)).toBe(false);
    expect(toasts).toEqual(["keymapSaveFailedCode"]);
  });

  it("a fully bound 8-layer keymap and a full macro list load, though each reply is far over 4 KiB", async () => {
    const { conn, device } = await editor(["--full"]);
    const reply = await call_rpc(conn, { keymap: { getKeymap: true } });
    expect(encodeMessage(RequestResponseSchema, reply).length).toBeGreaterThan(4096);
    const keymap = await device.getKeymap();
    expect(keymap.layers).toHaveLength(8);
    expect(keymap.layers.every((l) => l.bindings.length === 61 && l.keyNames.length === 61)).toBe(true);
    const macros = toUiState(await device.getMacros());
    expect(macros.macros).toHaveLength(macros.maxMacros);
    expect(macros.macros.every((m) => m.steps.length === macros.maxSteps)).toBe(true);
  });

  it("creates, edits and deletes a macro; the keyboard holds each step as written", async () => {
    const { device } = await editor();
    const { result } = renderHook(() => useMacros(device, async () => {}));
    await vi.waitFor(() => expect(result.current.state).toBeDefined());
    const steps = STEP_KINDS.map(emptyStep);
    steps[3] = { type: "text", text: "Hello, world!" };
    expect(await act(() => result.current.saveMacro({ id: 6, name: "Every kind", steps }))).toBe(true);
    expect(toUiState(await device.getMacros()).macros.find((m) => m.id === 6)).toEqual({
      id: 6,
      name: "Every kind",
      steps,
    });
    expect(result.current.state!.macros.find((m) => m.id === 6)?.steps).toEqual(steps);

    const edited = [...steps.slice(0, 2), { type: "scroll" as const, x: 3, y: -20 }];
    expect(await act(() => result.current.saveMacro({ id: 6, name: "Edited", steps: edited }))).toBe(true);
    expect(toUiState(await device.getMacros()).macros.find((m) => m.id === 6)).toEqual({
      id: 6,
      name: "Edited",
      steps: edited,
    });

    expect(await act(() => result.current.deleteMacro(6))).toBe(true);
    expect((await device.getMacros()).macros.some((m) => m.id === 6)).toBe(false);
    expect(await act(() => result.current.deleteMacro(6))).toBe(false);
    expect(result.current.error).toBe("macroDeleteFailed");
  });

  it("knob bindings and sensitivities set on two layers within the write delay both reach the keyboard", async () => {
    const { device, copy, ctx, runner, errors } = await editor();
    const ids = resolveWellKnownBehaviorIds(
      new Map(
        await Promise.all(
          (await device.listAllBehaviors()).map(async (id) => [id, await device.getBehaviorDetails(id)] as const),
        ),
      ),
    );
    expect(ids.knobKeyPair && ids.knobScrollPair).toBeTruthy();
    const [, codex, , , media] = copy.value!.layers;
    const pairs = { keyPair: ids.knobKeyPair, scrollPair: ids.knobScrollPair };
    const volume = chooseKnobAction("volume", knobSides(undefined, pairs), knobSides(undefined, pairs), pairs).write!;
    const scroll = { behaviorId: ids.knobScrollPair!, param1: SCROLL_UP, param2: SCROLL_DOWN };
    await runner.submit(sensorBindingEdit(ctx, { layerId: codex.id, sensorIndex: 0 }, volume));
    await runner.submit(sensorBindingEdit(ctx, { layerId: media.id, sensorIndex: 0 }, scroll));

    const writes = new SensitivityWrites(
      (layer, value) => device.setKnobSensitivity(layer, value).then((code) => code === 0),
      () => errors.push("sensitivity"),
    );
    writes.schedule(codex.id, 7);
    writes.schedule(media.id, 9);
    await vi.waitFor(
      async () => {
        const list = await device.getKnobSensitivity();
        expect([list[codex.id], list[media.id]]).toEqual([7, 9]);
      },
      { timeout: 5000 },
    );
    const after = await device.getKeymap();
    expect(after.layers[1].sensorBindings?.[0]).toEqual(volume);
    expect(after.layers[4].sensorBindings?.[0]).toEqual(scroll);
    expect(errors).toEqual([]);
  });

  it("renames Bluetooth channels in order and keeps what was written before a refusal", async () => {
    const { conn } = await editor();
    const ble = rpcBleDevice(conn);
    const status = (await ble.getBleProfiles())!;
    const saved = namesFrom(status);
    expect(saved).toEqual(["Mac", "手机", "工作", "其他"]);
    const first = await saveChangedProfileNames(saved, ["Air", " 手机 ", "", "其他"], (i, n) =>
      ble.setBleProfileName(i, n),
    );
    expect(first).toEqual({ savedNames: ["Air", "手机", "", "其他"], failedIndex: null });
    expect(namesFrom((await ble.getBleProfiles())!)).toEqual(["Air", "手机", "平板", "其他"]);

    // The keyboard refuses a name longer than it stores.
    const second = await saveChangedProfileNames(
      ["Mac", "手机", "平板", "其他"],
      ["PC", "x".repeat(25), "Tab", "其他"],
      (i, n) => ble.setBleProfileName(i, n),
    );
    expect(second).toEqual({ savedNames: ["PC", "手机", "平板", "其他"], failedIndex: 1 });
    expect(namesFrom((await ble.getBleProfiles())!)).toEqual(["PC", "手机", "平板", "其他"]);
    expect(await ble.clearBleProfile(2)).toBe(true);
    expect((await ble.getBleProfiles())!.bondedMask & 0b100).toBe(0);
  });

  /** The preset apply's surroundings over the simulator. */
  async function presetEnv(device: KeymapDevice, ctx: LayerOpsContext, runner: EditRunner): Promise<PresetApplyEnv> {
    const behaviors = new Map(
      await Promise.all(
        (await device.listAllBehaviors()).map(async (id) => [id, await device.getBehaviorDetails(id)] as const),
      ),
    );
    return { ops: ctx, behaviors: () => behaviors, submit: (op) => runner.submit(op), storeIcons: () => {} };
  }

  it("applies a preset as a new saved layer and reads it back; a refusal part-way leaves no layer behind", async () => {
    const { device, ctx, runner, errors } = await editor();
    const env = await presetEnv(device, ctx, runner);
    const codex = OFFICIAL_PRESETS.find((p) => p.id === "harness-codex")!;
    const result = await applyPresetLayer(codex, env);
    expect(result).toMatchObject({ ok: true, layerIndex: 5, layerName: "Codex" });
    const layer = (await device.getKeymap()).layers[5];
    expect(layer.bindings[0]).toEqual({ behaviorId: 1, param1: 0x03070007, param2: 0 });
    expect(layer.bindings[6]).toEqual({ behaviorId: 3, param1: 11, param2: 0 });
    expect(layer.keyNames.map((k) => [k.keyPosition, k.name])).toEqual([
      [0, "语音"],
      [1, "删除"],
      [3, "发送"],
      [5, "换行"],
      [6, "监控"],
    ]);
    expect(layer.sensorBindings?.[0].param1).toBe(0x07004f);
    expect((await simState()).unsaved).toBe(false);

    const before = (await device.getKeymap()).layers.map((l) => l.id);
    await kbd.sim.command("refuse setLayerKeyName 2");
    expect(
      await applyPresetLayer(
        OFFICIAL_PRESETS.find((p) => p.id === "harness-workbuddy")!,
        env,
      ),
    ).toEqual({ ok: false, reason: "failed" });
    expect((await device.getKeymap()).layers.map((l) => l.id)).toEqual(before);
    expect(errors).toHaveLength(1);
  });

  it("a share code exported from one layer, pasted and applied, gives the same layer", async () => {
    const { device, copy, ctx, runner, errors } = await editor();
    const env = await presetEnv(device, ctx, runner);
    const source = copy.value!.layers[1];
    const decoded = decodeShareCode(layerShareCode(source, env.behaviors(), ["desktop"])!.code);
    if (!decoded.ok) throw new Error(decoded.error);
    const result = await applyPresetLayer(decoded.preset, env);
    expect(result).toMatchObject({ ok: true, layerName: "Codex" });
    const copied = (await device.getKeymap()).layers.find((l) => result.ok && l.id === result.layerId)!;
    const shared = (l: typeof source) => ({
      bindings: l.bindings.filter((_, i) => i !== 2 && i !== 4),
      keyNames: l.keyNames
        .filter((k) => k.keyPosition !== 2 && k.keyPosition !== 4)
        .sort((a, b) => a.keyPosition - b.keyPosition),
      sensorBindings: l.sensorBindings,
      name: l.name,
    });
    expect(shared(copied)).toEqual(shared(source));
    expect(copied.deviceIcon).toBe(1);
    expect(errors).toEqual([]);
  });
});
