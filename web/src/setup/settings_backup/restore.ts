// Rebuilding chosen layers of a backup on a freshly reset keyboard: every reference is checked before
// the first write, then macros, layers, bindings, names and order are written, saved, and read back.
import { stripTrailingNuls } from "../../rpc/messages";
import { behaviorMap, hasUnsavedChanges, readKeymap, readMacros, type KeyboardCall } from "./keyboard";
import {
  LAYER_BEHAVIORS,
  referencedMacroIds,
  selectedBackupLayers,
  type BackupBinding,
  type BackupLayer,
  type SettingsBackup,
} from "./record";

const OK = 0;
const utf8Length = (text: string) => new TextEncoder().encode(text).length;

export async function restoreSettingsBackup(
  call: KeyboardCall,
  record: SettingsBackup,
  chosenIds: readonly number[],
  onProgress: (layerName: string) => void = () => {},
): Promise<void> {
  const chosen = selectedBackupLayers(record, chosenIds);
  if (chosen.length === 0) return;

  if (await hasUnsavedChanges(call)) throw new Error("Save or discard current edits before restoring");
  const keymap = await readKeymap(call);
  const present = keymap?.layers ?? [];
  if (present.length !== 3 || present[1].id !== 1 || present[2].id !== 2)
    throw new Error("Restore requires a keyboard with only its three factory layers");

  const factory = record.factoryLayerIds;
  const toCreate = chosen.filter((l) => !factory.includes(l.originalId));
  if ((keymap?.availableLayers ?? 0) < toCreate.length) throw new Error("Not enough free layer slots");

  // References, before anything is written.
  const allowed = new Set([record.mainLayerId, ...factory, ...chosen.map((l) => l.originalId)]);
  const macroIds = new Set<number>();
  for (const layer of chosen) {
    for (const b of [...layer.keys, ...layer.sensors]) {
      if (LAYER_BEHAVIORS.has(b.behavior) && !allowed.has(b.param1))
        throw new Error(`${layer.name}: referenced layer ${b.param1} was not selected`);
      for (const id of referencedMacroIds(b)) macroIds.add(id);
    }
  }
  const macros = record.macros.filter((m) => macroIds.has(m.id));
  for (const id of macroIds) if (!macros.some((m) => m.id === id)) throw new Error(`Missing macro ${id}`);

  const sourceIds = chosen.flatMap((l) =>
    [...l.keys, ...l.sensors].flatMap((b) => (b.sourceBehaviorId === undefined ? [] : [b.sourceBehaviorId])),
  );
  const byNode = new Map<string, number>();
  for (const [id, node] of await behaviorMap(call, sourceIds)) byNode.set(node, id);

  const maxName = keymap?.maxLayerNameLength ?? 0;
  for (const layer of chosen) {
    for (const b of [...layer.keys, ...layer.sensors])
      if (!byNode.has(b.behavior)) throw new Error(`${layer.name}: unsupported behavior ${b.behavior}`);
    if (utf8Length(layer.name) > maxName) throw new Error(`${layer.name}: layer name is too long for this firmware`);
  }

  // Writes.
  for (const m of macros) {
    const result = (await call({ macro: { setMacro: { id: m.id, name: m.name, steps: m.steps } } })).macro?.setMacro;
    if (result !== OK) throw new Error(`Could not restore macro ${m.name}`);
  }

  const ids = new Map<number, number>([
    [record.mainLayerId, present[0].id],
    [factory[0], present[1].id],
    [factory[1], present[2].id],
  ]);
  for (const layer of toCreate) {
    onProgress(layer.name);
    const created = (await call({ keymap: { addLayer: {} } })).keymap?.addLayer?.ok?.layer;
    if (!created) throw new Error(`${layer.name}: could not create layer`);
    ids.set(layer.originalId, created.id);
  }

  const target = (b: BackupBinding) => ({
    behaviorId: byNode.get(b.behavior)!,
    param1: LAYER_BEHAVIORS.has(b.behavior) ? (ids.get(b.param1) ?? b.param1) : b.param1,
    param2: b.param2,
  });
  const layerId = (layer: BackupLayer) => ids.get(layer.originalId)!;

  for (const layer of chosen) {
    onProgress(layer.name);
    const id = layerId(layer);
    for (const b of layer.keys) {
      const r = await call({
        keymap: { setLayerBinding: { layerId: id, keyPosition: b.position, binding: target(b) } },
      });
      if (r.keymap?.setLayerBinding !== OK) throw new Error(`${layer.name}: failed to write key ${b.position}`);
    }
    for (const b of layer.sensors) {
      const r = await call({
        keymap: { setLayerSensorBinding: { layerId: id, sensorPosition: b.position, binding: target(b) } },
      });
      if (r.keymap?.setLayerSensorBinding !== OK) throw new Error(`${layer.name}: failed to write knob ${b.position}`);
    }
    for (const k of layer.keyNames) {
      const r = await call({ keymap: { setLayerKeyName: { layerId: id, keyPosition: k.position, name: k.name } } });
      if (r.keymap?.setLayerKeyName !== OK) throw new Error(`${layer.name}: failed to write key label ${k.position}`);
    }
    const props = await call({
      keymap: { setLayerProps: { layerId: id, name: layer.name, deviceIcon: layer.deviceIcon } },
    });
    if (props.keymap?.setLayerProps !== OK) throw new Error(`${layer.name}: failed to write layer name`);
    if (layer.knobSensitivity !== undefined) {
      const r = await call({ keymap: { setKnobSensitivity: { layerId: id, sensitivity: layer.knobSensitivity } } });
      if (r.keymap?.setKnobSensitivity !== OK) throw new Error(`${layer.name}: failed to write knob sensitivity`);
    }
  }

  // Order: the chosen layers right after the main layer, in their saved order.
  for (const [rank, layer] of chosen.entries()) {
    const now = (await readKeymap(call))?.layers ?? [];
    const at = now.findIndex((l) => l.id === layerId(layer));
    if (at < 0) throw new Error(`${layer.name}: layer disappeared during restore`);
    if (at !== rank + 1) {
      const moved = await call({ keymap: { moveLayer: { startIndex: at, destIndex: rank + 1 } } });
      if (!moved.keymap?.moveLayer?.ok) throw new Error(`${layer.name}: failed to restore layer order`);
    }
  }

  const saved = (await call({ keymap: { saveChanges: true } })).keymap?.saveChanges;
  if (saved?.ok !== true || (saved.err ?? 0) !== 0)
    throw new Error(`Keyboard rejected restored settings (${saved?.err ?? "unknown"})`);
  if (await hasUnsavedChanges(call)) throw new Error("Restored settings were not persisted");

  // Read-back.
  const after = (await readKeymap(call))?.layers ?? [];
  for (const [rank, layer] of chosen.entries()) {
    const at = after.findIndex((l) => l.id === layerId(layer));
    const found = after[at];
    const same = (list: { behaviorId: number; param1: number; param2: number }[], b: BackupBinding) => {
      const want = target(b);
      const got = list[b.position];
      return (
        got !== undefined &&
        got.behaviorId === want.behaviorId &&
        got.param1 === want.param1 &&
        got.param2 === want.param2
      );
    };
    const ok =
      found !== undefined &&
      found.name === layer.name &&
      at === rank + 1 &&
      layer.keys.every((b) => same(found.bindings, b)) &&
      layer.sensors.every((b) => same(found.sensorBindings, b)) &&
      layer.keyNames.every(
        (k) => k.name === "" || found.keyNames.some((n) => n.keyPosition === k.position && n.name === k.name),
      );
    if (!ok) throw new Error(`${layer.name}: read-back verification failed`);
  }

  if (macros.length > 0) {
    const list = (await readMacros(call))?.macros ?? [];
    for (const m of macros) {
      const got = list.find((x) => x.id === m.id);
      if (!got || stripTrailingNuls(got.name) !== stripTrailingNuls(m.name) || got.steps.length !== m.steps.length)
        throw new Error(`${m.name}: macro read-back verification failed`);
    }
  }
}
