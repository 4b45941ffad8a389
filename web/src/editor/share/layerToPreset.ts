// A keyboard layer as preset keys and sensor bindings, for its share code.
import { isLayerSwitchKeyPosition } from "../layers/layerNames";
import type { PresetKey, PresetSensorBinding } from "../presets/schema";
import type { BehaviorBinding, BehaviorMap, KeyName } from "../types";
import { toBehaviorNode } from "../behaviors/names";

/** The node name of a device behaviour id, or undefined for 0 and ids the device does not list. */
export type NodeName = (behaviorId: number) => string | undefined;

export const deviceNodeName =
  (behaviors: BehaviorMap): NodeName =>
  (id) => {
    const b = behaviors.get(id);
    if (!b || id === 0) return undefined;
    return toBehaviorNode(b.identifier || b.displayName) || undefined;
  };

export function bindingsToPresetKeys(
  bindings: readonly (BehaviorBinding | undefined)[],
  nodeName: NodeName,
  keyNames: readonly KeyName[],
): PresetKey[] {
  const keys: PresetKey[] = [];
  bindings.forEach((b, keyPosition) => {
    if (!b || b.behaviorId === 0 || isLayerSwitchKeyPosition(keyPosition)) return;
    const behavior = nodeName(b.behaviorId);
    if (!behavior) return;
    const key: PresetKey = {
      keyPosition,
      behavior,
      param1: b.param1 >>> 0,
      param2: (b.param2 ?? 0) >>> 0,
      previewOnly: false,
    };
    const label = keyNames.find((k) => k.keyPosition === keyPosition)?.name.trim();
    if (label) key.label = label;
    keys.push(key);
  });
  return keys;
}

export function sensorBindingsToPreset(
  bindings: readonly (BehaviorBinding | undefined)[],
  nodeName: NodeName,
): PresetSensorBinding[] {
  const out: PresetSensorBinding[] = [];
  bindings.forEach((b, sensorIndex) => {
    if (!b || b.behaviorId === 0) return;
    const behavior = nodeName(b.behaviorId);
    if (behavior) out.push({ sensorIndex, behavior, param1: b.param1 >>> 0, param2: (b.param2 ?? 0) >>> 0 });
  });
  return out;
}
