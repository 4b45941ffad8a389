// Whether a binding's parameters fit the metadata the firmware reports for its behaviour.
import type { ParameterSet, ValueDescription } from "../types";

export function validateValue(
  layerIds: readonly number[],
  value: number | undefined,
  descriptions: readonly ValueDescription[],
): boolean {
  if (value === undefined) return descriptions.length === 0 || "nil" in descriptions[0];
  if (descriptions.length === 0) return value === 0;
  const v = value >>> 0;
  return descriptions.some((d) => {
    if ("constant" in d) return d.constant === v;
    if ("range" in d) return d.range.min <= v && v <= d.range.max;
    if ("hidUsage" in d) return Math.floor(v / 0x10000) !== 0 && (v & 0xffff) !== 0;
    if ("layerId" in d) return layerIds.includes(v);
    if ("nil" in d) return v === 0;
    return false;
  });
}

/** The first parameter set whose first-parameter descriptions accept `param1`. */
export function parameterSetFor(
  metadata: readonly ParameterSet[],
  layerIds: readonly number[],
  param1: number | undefined,
): ParameterSet | undefined {
  return metadata.find((set) => set.param1.length > 0 && validateValue(layerIds, param1, set.param1));
}

export function validateBinding(
  metadata: readonly ParameterSet[],
  layerIds: readonly number[],
  param1?: number,
  param2?: number,
): boolean {
  if ((param1 === undefined || param1 === 0) && !metadata.some((set) => set.param1.length > 0)) return true;
  const set = parameterSetFor(metadata, layerIds, param1);
  return !!set && validateValue(layerIds, param2, set.param2);
}
