// Writing a preset into a new layer of the keyboard: checked first, written and verified as one
// undoable step, saved, and rolled back (the new layer removed) when anything goes wrong on the way.
import { harnessLayerName } from "../../dashboard/harness";
import { ownEntry, toBehaviorLabel, toBehaviorNode } from "../behaviors/names";
import { rpcWrite, realSleep, type Sleep } from "../data/retry";
import type { Platform } from "../layers/layerIcons";
import {
  KEY_NAME_MAX_BYTES,
  LAYER_NAME_MAX_CELLS,
  layerNameCells,
  layerNameLimit,
  truncateLayerNameToBytes,
} from "../layers/layerNames";
import { removeLayerById, type LayerOpsContext } from "../layers/layerOps";
import type { EditOperation } from "../undo/EditRunner";
import type { BehaviorBinding, BehaviorMap, Layer } from "../types";
import { presetHarnessId, presetIcons, type LayerPreset } from "./schema";

export type PresetApplyResult =
  | { ok: true; layerIndex: number; layerId: number; layerName: string }
  | { ok: false; reason: "failed" | "no-slot" | "unsaved" | "unsupported"; skipped?: string[]; message?: string };

export interface PresetApplyEnv {
  ops: LayerOpsContext;
  behaviors: () => BehaviorMap;
  /** Runs the writing as one step of the edit runner (which reports a failure itself). */
  submit: (op: EditOperation) => Promise<void>;
  storeIcons: (layerId: number, icons: Platform[]) => void;
  sleep?: Sleep;
}

/** Every name a device behaviour goes by, to its id; a later (higher) id wins a shared name. */
export function behaviorLookup(behaviors: BehaviorMap): Map<string, number> {
  const table = new Map<string, number>();
  for (const b of [...behaviors.values()].sort((x, y) => x.id - y.id)) {
    for (const name of [
      b.identifier,
      b.displayName,
      toBehaviorNode(b.identifier),
      toBehaviorNode(b.displayName),
      toBehaviorLabel(b.displayName),
    ]) {
      const text = name.trim();
      if (text) table.set(text, b.id);
    }
  }
  return table;
}

const resolve = (table: Map<string, number>, behavior: string) => table.get(toBehaviorNode(behavior));
const same = (b: BehaviorBinding | undefined, id: number, p1 = 0, p2 = 0) =>
  !!b && b.behaviorId === id && b.param1 >>> 0 === p1 >>> 0 && b.param2 >>> 0 === p2 >>> 0;
/** The name written for a key: its trimmed label cut to what the keyboard keeps. */
const keyName = (label: string | undefined) => truncateLayerNameToBytes((label ?? "").trim(), KEY_NAME_MAX_BYTES);
const nameAt = (layer: Layer, position: number) => layer.keyNames.find((k) => k.keyPosition === position)?.name ?? "";
const DEVICE_ICON: Record<string, number> = { mobile: 0, desktop: 1 };

export async function applyPresetLayer(preset: LayerPreset, env: PresetApplyEnv): Promise<PresetApplyResult> {
  const { ops } = env;
  const sleep = env.sleep ?? realSleep;
  const device = ops.device();
  const keymap = ops.copy.current();
  if (!device || !keymap) return { ok: false, reason: "failed" };
  if ((keymap.availableLayers ?? 0) <= 0) return { ok: false, reason: "no-slot" };
  try {
    if (await device.checkUnsavedChanges()) return { ok: false, reason: "unsaved" };
  } catch (error) {
    console.error("Failed to check pending changes before preset apply", error);
    return { ok: false, reason: "failed" };
  }

  const table = behaviorLookup(env.behaviors());
  const sensors = (preset.sensorBindings ?? []).filter((s) => resolve(table, s.behavior) !== undefined);
  const missingSensors = (preset.sensorBindings ?? []).filter((s) => resolve(table, s.behavior) === undefined);
  if (missingSensors.length > 0) {
    console.warn(
      "Preset sensor behaviors not available on device (skipped): " + missingSensors.map((s) => s.behavior).join(", "),
    );
  }
  const keys = preset.keys.filter((k) => !k.previewOnly && k.behavior);
  const skipped = [...new Set(keys.filter((k) => resolve(table, k.behavior) === undefined).map((k) => k.behavior))];
  if (skipped.length > 0) return { ok: false, reason: "unsupported", skipped };

  const icons = presetIcons(preset) as Platform[];
  const harness = presetHarnessId(preset);
  const layerName = truncateLayerNameToBytes(
    harness ? harnessLayerName(harness) : preset.name,
    layerNameLimit(keymap.maxLayerNameLength ?? 0),
  );
  if (layerNameCells(layerName) > LAYER_NAME_MAX_CELLS)
    console.info(`The keyboard's screen shows the first ${LAYER_NAME_MAX_CELLS} cells of "${layerName}"`);
  const deviceIcon = ownEntry(DEVICE_ICON, icons[0] ?? "") ?? 3;

  // What the last run of the writing added (a redo runs it again, in another new layer).
  const outcome: { applied?: { index: number; id: number } } = {};
  const write = async (): Promise<{ index: number; id: number } | undefined> => {
    const d = ops.device();
    if (!d) throw new Error("Not connected");
    const added = await d.addLayer();
    if (added.ok?.index === undefined) return undefined;
    const index = added.ok.index;
    let layer = (await d.getKeymap()).layers[index];
    const id = added.ok.layer?.id ?? layer?.id;
    if (id === undefined || !layer) return { index, id: -1 };
    try {
      for (const k of keys) {
        const behaviorId = resolve(table, k.behavior);
        if (behaviorId === undefined) throw new Error("Preset behavior not supported: " + k.behavior);
        if (same(layer.bindings[k.keyPosition], behaviorId, k.param1, k.param2)) continue;
        const binding = { behaviorId, param1: (k.param1 ?? 0) >>> 0, param2: (k.param2 ?? 0) >>> 0 };
        const code = await rpcWrite(
          () => d.setLayerBinding(id, k.keyPosition, binding),
          (c) => c === 0,
          sleep,
        );
        if (code !== 0) throw new Error(`Failed to bind ${k.behavior} at key ${k.keyPosition}`);
      }
      for (const s of sensors) {
        const behaviorId = resolve(table, s.behavior);
        if (behaviorId === undefined) throw new Error("Preset sensor behavior not supported: " + s.behavior);
        if (same(layer.sensorBindings?.[s.sensorIndex], behaviorId, s.param1, s.param2)) continue;
        const binding = { behaviorId, param1: (s.param1 ?? 0) >>> 0, param2: (s.param2 ?? 0) >>> 0 };
        const code = await rpcWrite(
          () => d.setLayerSensorBinding(id, s.sensorIndex, binding),
          (c) => c === 0,
          sleep,
        );
        if (code !== 0) throw new Error(`Failed to bind sensor ${s.behavior} at ${s.sensorIndex}`);
      }
      for (const k of keys) {
        const name = keyName(k.label);
        if (nameAt(layer, k.keyPosition) === name) continue;
        const code = await rpcWrite(
          () => d.setLayerKeyName(id, k.keyPosition, name),
          (c) => c === 0,
          sleep,
        );
        if (code !== 0) throw new Error(`Failed to set key name at key ${k.keyPosition}`);
      }
      if (layer.name !== layerName || (layer.deviceIcon ?? -1) !== deviceIcon) {
        const code = await rpcWrite(
          () => d.setLayerProps(id, layerName, deviceIcon),
          (c) => c === 0,
          sleep,
        );
        if (code !== 0) throw new Error("Failed to update preset layer properties");
      }

      layer = (await d.getKeymap()).layers.find((l) => l.id === id)!;
      if (!layer) throw new Error("Preset verification failed: the new layer is gone");
      const badKeys = keys
        .filter((k) => !same(layer.bindings[k.keyPosition], resolve(table, k.behavior)!, k.param1, k.param2))
        .map((k) => k.keyPosition);
      if (badKeys.length > 0) throw new Error("Preset verification failed at key positions: " + badKeys.join(","));
      const badNames = keys
        .filter((k) => keyName(k.label) !== "" && nameAt(layer, k.keyPosition) !== keyName(k.label))
        .map((k) => k.keyPosition);
      if (badNames.length > 0)
        throw new Error("Preset key-name verification failed at positions: " + badNames.join(","));
      const badSensors = sensors
        .filter((s) => !same(layer.sensorBindings?.[s.sensorIndex], resolve(table, s.behavior)!, s.param1, s.param2))
        .map((s) => s.sensorIndex);
      if (badSensors.length > 0)
        throw new Error("Preset verification failed at sensor positions: " + badSensors.join(","));

      const saved = await d.saveChanges();
      if (!saved.hasSaveChanges || saved.errorCode !== undefined)
        throw new Error("Failed to save preset layer: " + (saved.errorCode ?? "unknown"));
      if (await d.checkUnsavedChanges()) throw new Error("Preset layer was not persisted");
      env.storeIcons(id, icons);
      return { index, id };
    } catch (error) {
      console.error("Failed to apply preset layer", error);
      try {
        await removeLayerById(ops, id);
      } catch (rollbackError) {
        console.error("Failed to roll back preset layer", rollbackError);
      }
      // What the keyboard holds after the rollback, its unsaved flag included.
      await ops.readBack().catch(() => undefined);
      throw error;
    }
  };

  await env.submit(async () => {
    const layer = await write();
    outcome.applied = layer && layer.id >= 0 ? layer : undefined;
    return async () => {
      if (!layer) return;
      // The layer is found by its id; one that is not where it was is never removed in its place.
      await (layer.id >= 0 ? removeLayerById(ops, layer.id) : ops.device()?.removeLayer(layer.index));
      await ops.reload();
    };
  });

  const after = await ops.reload().catch(() => undefined);
  const { applied } = outcome;
  if (!applied || !after) return { ok: false, reason: "failed" };
  const now = after.layers[applied.index];
  ops.selectLayer(applied.index);
  return { ok: true, layerIndex: applied.index, layerId: now?.id ?? applied.id, layerName };
}
