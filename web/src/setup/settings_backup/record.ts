// The custom-layer backup record (schema 1): its form, its strict reader and its writer with the
// fields in their fixed order.

export interface BackupBinding {
  position: number;
  behavior: string;
  sourceBehaviorId?: number;
  param1: number;
  param2: number;
}

export interface BackupKeyName {
  position: number;
  name: string;
}

export interface BackupLayer {
  originalId: number;
  originalIndex: number;
  name: string;
  deviceIcon: number;
  keys: BackupBinding[];
  sensors: BackupBinding[];
  keyNames: BackupKeyName[];
  knobSensitivity?: number;
}

/** One macro step, exactly one member, each with all of its fields. */
export type BackupMacroStep =
  | { key: { usage: number; modifiers: number; repeat: number; holdMs: number; gapMs: number } }
  | { delay: { ms: number } }
  | { drag: { direction: number; button: number; durationMs: number; autoReturn: boolean } }
  | { text: { text: string } }
  | { click: { button: number; clicks: number; holdMs: number; gapMs: number } }
  | { scroll: { x: number; y: number } }
  | { move: { direction: number; durationMs: number } };

export interface BackupMacro {
  id: number;
  name: string;
  steps: BackupMacroStep[];
}

export interface SettingsBackup {
  schema: 1;
  capturedAt: string;
  deviceSerial?: string;
  firmwareVersion?: string;
  targetFirmwareVersion?: string;
  mainLayerId: number;
  factoryLayerIds: [number, number];
  layers: BackupLayer[];
  macros: BackupMacro[];
  restoreReady?: boolean;
}

export const BACKUP_SCHEMA = 1;
export const FACTORY_LAYER_IDS: [number, number] = [1, 2];
export const MAX_BACKUP_TEXT = 250_000;
export const MAX_LAYERS = 32;
export const MAX_MACROS = 64;
export const MAX_KEYS = 128;
export const MAX_SENSORS = 32;
export const MAX_STEPS = 128;
export const MAX_NAME = 128;

/** Behaviours whose first parameter is a layer id. */
export const LAYER_BEHAVIORS = new Set(["to", "mo", "tog", "lt", "sl"]);

/** The macro ids a binding references. */
export function referencedMacroIds(binding: Pick<BackupBinding, "behavior" | "param1" | "param2">): number[] {
  if (binding.behavior === "user_macro") return [binding.param1];
  if (binding.behavior === "enc_macro_pair") return [binding.param1, binding.param2];
  return [];
}

export const STORAGE_PREFIX = "dv.pendingSettingsRecoveryBackup.v1";

export const backupStorageKey = (serial: string | null | undefined): string =>
  `${STORAGE_PREFIX}.${serial || "unknown"}`;

// ---- the reader: anything outside these rules is no backup at all ----

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const isInt = (v: unknown): v is number => Number.isInteger(v);
const isText = (v: unknown, max = MAX_NAME): v is string => typeof v === "string" && v.length <= max;
const isList = (v: unknown, max: number): v is unknown[] => Array.isArray(v) && v.length <= max;

const validBinding = (b: unknown): boolean =>
  isObject(b) &&
  isInt(b.position) &&
  b.position >= 0 &&
  b.position <= 255 &&
  typeof b.behavior === "string" &&
  /^[A-Za-z0-9_]+$/.test(b.behavior) &&
  (b.sourceBehaviorId === undefined || isInt(b.sourceBehaviorId)) &&
  isInt(b.param1) &&
  isInt(b.param2);

const validKeyName = (k: unknown): boolean => isObject(k) && isInt(k.position) && isText(k.name);

const validLayer = (l: unknown): boolean =>
  isObject(l) &&
  isInt(l.originalId) &&
  isInt(l.originalIndex) &&
  l.originalIndex >= 1 &&
  isText(l.name) &&
  isInt(l.deviceIcon) &&
  isList(l.keys, MAX_KEYS) &&
  isList(l.sensors, MAX_SENSORS) &&
  isList(l.keyNames, MAX_KEYS) &&
  l.keys.every(validBinding) &&
  l.sensors.every(validBinding) &&
  l.keyNames.every(validKeyName);

const validMacro = (m: unknown): boolean => isObject(m) && isInt(m.id) && isText(m.name) && isList(m.steps, MAX_STEPS);

export function parseSettingsBackup(text: string | null | undefined): SettingsBackup | null {
  if (typeof text !== "string" || text.length > MAX_BACKUP_TEXT) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(value)) return null;
  const ok =
    value.schema === BACKUP_SCHEMA &&
    isInt(value.mainLayerId) &&
    Array.isArray(value.factoryLayerIds) &&
    value.factoryLayerIds.length === 2 &&
    value.factoryLayerIds.every(isInt) &&
    isList(value.layers, MAX_LAYERS) &&
    isList(value.macros, MAX_MACROS) &&
    typeof value.capturedAt === "string" &&
    (value.deviceSerial === undefined || typeof value.deviceSerial === "string") &&
    value.layers.every(validLayer) &&
    value.macros.every(validMacro);
  return ok ? (value as unknown as SettingsBackup) : null;
}

// ---- the writer: fields in their fixed order, absent ones left out ----

const binding = (b: BackupBinding): BackupBinding => ({
  position: b.position,
  behavior: b.behavior,
  sourceBehaviorId: b.sourceBehaviorId,
  param1: b.param1,
  param2: b.param2,
});

const layer = (l: BackupLayer): BackupLayer => ({
  originalId: l.originalId,
  originalIndex: l.originalIndex,
  name: l.name,
  deviceIcon: l.deviceIcon,
  keys: l.keys.map(binding),
  sensors: l.sensors.map(binding),
  keyNames: l.keyNames.map((k) => ({ position: k.position, name: k.name })),
  knobSensitivity: l.knobSensitivity,
});

function ordered(record: SettingsBackup): SettingsBackup {
  return {
    schema: record.schema,
    capturedAt: record.capturedAt,
    deviceSerial: record.deviceSerial,
    firmwareVersion: record.firmwareVersion,
    targetFirmwareVersion: record.targetFirmwareVersion,
    mainLayerId: record.mainLayerId,
    factoryLayerIds: record.factoryLayerIds,
    layers: record.layers.map(layer),
    macros: record.macros.map((m) => ({ id: m.id, name: m.name, steps: m.steps })),
    restoreReady: record.restoreReady,
  };
}

/** The record as stored (compact) or exported (indented by two spaces). */
export function serializeSettingsBackup(record: SettingsBackup, indent?: number): string {
  return JSON.stringify(ordered(record), null, indent);
}

/** The record's layers whose `originalId` is chosen, in their saved order. */
export function selectedBackupLayers(record: SettingsBackup, chosen: readonly number[]): BackupLayer[] {
  return record.layers.filter((l) => chosen.includes(l.originalId)).sort((a, b) => a.originalIndex - b.originalIndex);
}
