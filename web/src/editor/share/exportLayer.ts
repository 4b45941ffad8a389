// One keyboard layer as a share code.
import type { Platform } from "../layers/layerIcons";
import type { BehaviorMap, Layer } from "../types";
import { bindingsToPresetKeys, deviceNodeName, sensorBindingsToPreset } from "./layerToPreset";
import { SHARE_CODE_MAX_LENGTH, encodeShareCode } from "./shareCode";

/** The layer's share code, or undefined when it binds nothing that can be shared. */
export function layerShareCode(
  layer: Layer,
  behaviors: BehaviorMap,
  icons: readonly Platform[],
): { code: string; tooLong: boolean } | undefined {
  const nodeName = deviceNodeName(behaviors);
  const keys = bindingsToPresetKeys(layer.bindings, nodeName, layer.keyNames);
  const sensorBindings = sensorBindingsToPreset(layer.sensorBindings ?? [], nodeName);
  if (keys.length === 0 && sensorBindings.length === 0) return undefined;
  const code = encodeShareCode({
    schema: 1,
    id: `layer-${layer.id}`,
    name: layer.name || "Layer",
    source: "shared",
    keys,
    ...(sensorBindings.length > 0 ? { sensorBindings } : {}),
    ...(icons[0] ? { platform: icons[0] } : {}),
    ...(icons.length > 0 ? { icons: [...icons] } : {}),
  });
  // The receiver's import refuses codes over its limit; the sender is told so.
  return { code, tooLong: code.length > SHARE_CODE_MAX_LENGTH };
}
