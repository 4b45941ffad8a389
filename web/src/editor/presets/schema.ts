// Layer presets: the normalised record and the validation every preset from outside passes (the
// download host, share codes, the imported list in page storage).
import { toBehaviorNode } from "../behaviors/names";
import { isLayerSwitchKeyPosition } from "../layers/layerNames";

export type PresetSource = "official" | "builtin" | "shared";
export type PresetPlatform = "mobile" | "desktop";

export interface PresetKey {
  keyPosition: number;
  behavior: string;
  param1?: number;
  param2?: number;
  behaviorNode?: string;
  behaviorLabel?: string;
  label?: string;
  previewOnly: boolean;
}

export interface PresetSensorBinding {
  sensorIndex: number;
  behavior: string;
  param1?: number;
  param2?: number;
}

export interface LayerPreset {
  schema: 1;
  id: string;
  name: string;
  source: PresetSource;
  tags?: string[];
  sensor?: string;
  sensorBindings?: PresetSensorBinding[];
  keys: PresetKey[];
  platform?: PresetPlatform;
  icons?: PresetPlatform[];
  note?: string;
  harness?: string;
}

export const MAX_PRESET_KEYS = 128;
export const MAX_PRESET_SENSORS = 32;

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const cut = (text: string, max: number) => text.slice(0, max);
const BEHAVIOR_NAME = /^[\p{L}\p{N} _./-]+$/u;

/**
 * A behaviour name of letters, digits, space, "_", ".", "/" and "-" (1..64), as its node name. The
 * names of Object's own members ("toString", "__proto__", …) name no behaviour and are refused, so
 * that no table lookup anywhere later can be handed one.
 */
export function normalizeBehaviorName(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const name = value.trim();
  if (name.length < 1 || name.length > 64 || !BEHAVIOR_NAME.test(name) || name in Object.prototype) return undefined;
  return toBehaviorNode(name);
}

/** A finite number truncated towards zero and held within 0..2^32-1; anything else is 0. */
export function normalizeParam(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return 0;
  return Math.min(0xffffffff, Math.max(0, Math.trunc(value)));
}

const isPosition = (value: unknown, max: number): value is number =>
  Number.isInteger(value) && (value as number) >= 0 && (value as number) <= max;

function optionalText(value: unknown, max: number): string | undefined {
  return typeof value === "string" ? cut(value, max) : undefined;
}

/** Later entries for the same slot replace earlier ones: a slot is written once. */
function lastPerSlot<T>(list: T[], slot: (item: T) => number): T[] {
  const bySlot = new Map<number, T>();
  for (const item of list) {
    bySlot.delete(slot(item));
    bySlot.set(slot(item), item);
  }
  return [...bySlot.values()];
}

function validKey(entry: unknown): PresetKey | undefined {
  if (!isRecord(entry) || !isPosition(entry.keyPosition, 255)) return undefined;
  const behavior = normalizeBehaviorName(entry.behavior);
  const previewOnly = entry.previewOnly === true;
  if (behavior === undefined && !previewOnly) return undefined;
  // The layer-switch keys belong to the keyboard: a preset may show them, never write them.
  if (isLayerSwitchKeyPosition(entry.keyPosition) && !previewOnly) return undefined;
  const key: PresetKey = {
    keyPosition: entry.keyPosition,
    behavior: behavior ?? "",
    param1: normalizeParam(entry.param1),
    param2: normalizeParam(entry.param2),
    previewOnly,
  };
  const node = optionalText(entry.behaviorNode, 64);
  const label = optionalText(entry.behaviorLabel, 64);
  const text = optionalText(entry.label, 64);
  if (node !== undefined) key.behaviorNode = node;
  if (label !== undefined) key.behaviorLabel = label;
  if (text !== undefined) key.label = text;
  return key;
}

function validSensor(entry: unknown): PresetSensorBinding | undefined {
  if (!isRecord(entry) || !isPosition(entry.sensorIndex, 31)) return undefined;
  const behavior = normalizeBehaviorName(entry.behavior);
  if (behavior === undefined) return undefined;
  return {
    sensorIndex: entry.sensorIndex,
    behavior,
    param1: normalizeParam(entry.param1),
    param2: normalizeParam(entry.param2),
  };
}

const isPlatform = (v: unknown): v is PresetPlatform => v === "mobile" || v === "desktop";
const SOURCES: PresetSource[] = ["official", "builtin", "shared"];

/**
 * The preset as a fresh record built only from the fields it may carry, or null when it is not one:
 * schema 1, an id and a name, and at least one key or sensor binding left after the checks.
 */
export function validateLayerPreset(value: unknown, fallbackSource?: PresetSource): LayerPreset | null {
  if (!isRecord(value) || value.schema !== 1) return null;
  const id = typeof value.id === "string" ? cut(value.id, 64) : "";
  const name = typeof value.name === "string" ? cut(value.name.trim(), 64) : "";
  if (!id || !name) return null;

  const rawKeys = Array.isArray(value.keys) ? value.keys.slice(0, MAX_PRESET_KEYS) : [];
  const keys = lastPerSlot(
    rawKeys.map(validKey).filter((k): k is PresetKey => k !== undefined),
    (k) => k.keyPosition,
  );
  const rawSensors = Array.isArray(value.sensorBindings) ? value.sensorBindings.slice(0, MAX_PRESET_SENSORS) : [];
  const sensors = lastPerSlot(
    rawSensors.map(validSensor).filter((s): s is PresetSensorBinding => s !== undefined),
    (s) => s.sensorIndex,
  );
  if (keys.length === 0 && sensors.length === 0) return null;

  const preset: LayerPreset = {
    schema: 1,
    id,
    name,
    source: SOURCES.includes(value.source as PresetSource)
      ? (value.source as PresetSource)
      : (fallbackSource ?? "official"),
    keys,
  };
  if (Array.isArray(value.tags))
    preset.tags = value.tags
      .filter((t): t is string => typeof t === "string")
      .slice(0, 16)
      .map((t) => cut(t, 32));
  if (typeof value.sensor === "string") preset.sensor = cut(value.sensor, 64);
  if (sensors.length > 0) preset.sensorBindings = sensors;
  if (isPlatform(value.platform)) preset.platform = value.platform;
  if (Array.isArray(value.icons)) {
    const icons = value.icons.filter(isPlatform).slice(0, 2);
    if (icons.length > 0) preset.icons = icons;
  }
  if (typeof value.note === "string") preset.note = cut(value.note.trim(), 200);
  if (typeof value.harness === "string" && value.harness.trim()) preset.harness = cut(value.harness.trim(), 32);
  return preset;
}

/** The preset's icon list: its icons when any, else its platform, else none. */
export const presetIcons = (p: Pick<LayerPreset, "icons" | "platform">): PresetPlatform[] =>
  p.icons && p.icons.length > 0 ? p.icons : p.platform ? [p.platform] : [];

export const isHarnessPreset = (p: Pick<LayerPreset, "harness" | "tags">): boolean =>
  (typeof p.harness === "string" && p.harness.trim() !== "") ||
  (p.tags ?? []).some((t) => t.trim().toLowerCase() === "harness");

/** The harness a preset is made for (one rule with the monitor's layer map). */
export { presetHarnessId } from "../../dashboard/harness";
