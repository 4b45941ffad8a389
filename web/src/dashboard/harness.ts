// The agents the monitor watches ("harnesses"): their order, labels and layer names, the monitoring
// modes, and the rule that turns keyboard layer names into the layer-to-harness map of mode "auto".

export interface HarnessEntry {
  id: string;
  /** What every view shows. */
  label: string;
  /** The name of a keyboard layer made from the harness's layer preset. */
  layerName: string;
  monitorable: boolean;
}

/** The order fixes every list the views show and the chart colours. */
export const HARNESS_LIST: readonly HarnessEntry[] = [
  { id: "codex", label: "Codex", layerName: "Codex", monitorable: true },
  { id: "workbuddy", label: "Work Buddy", layerName: "WorkBuddy", monitorable: true },
  { id: "claude", label: "Claude", layerName: "Claude", monitorable: true },
  { id: "qwen", label: "千问", layerName: "千问", monitorable: false },
  { id: "zcode", label: "智谱", layerName: "智谱", monitorable: true },
  { id: "trae", label: "Trae", layerName: "Trae", monitorable: true },
  { id: "deepseek", label: "DeepSeek", layerName: "DeepSeek", monitorable: true },
];

export const HARNESS_IDS: readonly string[] = HARNESS_LIST.map((h) => h.id);
export const MONITOR_HARNESS_LIST: readonly HarnessEntry[] = HARNESS_LIST.filter((h) => h.monitorable);
export const MONITOR_HARNESS_IDS: readonly string[] = MONITOR_HARNESS_LIST.map((h) => h.id);

/** Exactly the modes the monitor control commands accept, in the order the views list them. */
export const HARNESS_MODES = ["auto", "codex", "workbuddy", "claude", "zcode", "deepseek", "trae", "off"] as const;
export type HarnessMode = (typeof HARNESS_MODES)[number];

/** Layer names (trimmed, lower-cased) that stand for a harness besides its own id. */
const LAYER_NAME_SYNONYMS: ReadonlyMap<string, string> = new Map([
  ["zcode", "zcode"],
  ["智谱", "zcode"],
  ["claude", "claude"],
  ["claude code", "claude"],
  ["deepseek", "deepseek"],
  ["deepseek harness", "deepseek"],
  ["trae", "trae"],
  ["trae agent", "trae"],
  ["workbuddy", "workbuddy"],
  ["work buddy", "workbuddy"],
]);

/** Layers 1 and 2 always belong to these harnesses, whatever they are called. */
const FIXED_LAYERS: ReadonlyMap<number, string> = new Map([
  [1, "codex"],
  [2, "workbuddy"],
]);

export function isMonitorHarnessId(value: unknown): value is string {
  return typeof value === "string" && MONITOR_HARNESS_IDS.includes(value);
}

export function isHarnessId(value: unknown): value is string {
  return typeof value === "string" && HARNESS_IDS.includes(value);
}

function entryOf(id: string | null | undefined): HarnessEntry | undefined {
  return HARNESS_LIST.find((h) => h.id === id);
}

/** The label of a listed id; an unlisted id unchanged; the empty text for none. */
export function harnessLabel(id: string | null | undefined): string {
  if (!id) return "";
  return entryOf(id)?.label ?? id;
}

/** As `harnessLabel`, with the layer name. */
export function harnessLayerName(id: string | null | undefined): string {
  if (!id) return "";
  return entryOf(id)?.layerName ?? id;
}

/** Every mode that comes from the native side passes through here; anything unknown reads "codex". */
export function asHarnessMode(value: unknown): HarnessMode {
  return (HARNESS_MODES as readonly unknown[]).includes(value) ? (value as HarnessMode) : "codex";
}

/** A layer preset as far as the harness map reads it. */
export interface HarnessPresetLike {
  id?: unknown;
  name?: unknown;
  harness?: unknown;
  tags?: unknown;
}

const HARNESS_PRESET_ID = /^harness-([a-z0-9]+)$/i;

/**
 * The harness a layer preset stands for: its `harness` field, else, for a preset tagged "harness",
 * the part after "harness-" of its id; lower-cased. Undefined when it stands for none.
 */
export function presetHarnessId(preset: HarnessPresetLike): string | undefined {
  const harness = typeof preset.harness === "string" ? preset.harness.trim().toLowerCase() : "";
  if (harness) return harness;
  const tagged =
    Array.isArray(preset.tags) &&
    preset.tags.some((t) => typeof t === "string" && t.trim().toLowerCase() === "harness");
  if (!tagged || typeof preset.id !== "string") return undefined;
  return HARNESS_PRESET_ID.exec(preset.id)?.[1].toLowerCase();
}

/** A keymap layer as the map reads it. */
export interface LayerRef {
  id: number;
  name: string;
}

export type LayerHarnessMap = Record<string, string>;

/**
 * The layer-to-harness map the monitor follows in mode "auto": layer id (decimal, 1 to 15) ->
 * monitorable harness id. Layers 1 and 2 are fixed; others go by their name (synonyms, a harness id,
 * then the name of a harness preset); unnamed and unknown layers get no entry.
 */
export function buildLayerHarnessMap(
  layers: readonly LayerRef[] | null | undefined,
  presets: readonly HarnessPresetLike[] = [],
): LayerHarnessMap {
  const map: LayerHarnessMap = {};
  if (!layers?.length) return map;

  const presetByName = new Map<string, string>();
  for (const preset of presets) {
    const harness = presetHarnessId(preset);
    const name = typeof preset.name === "string" ? preset.name.trim().toLowerCase() : "";
    if (name && harness && isMonitorHarnessId(harness)) presetByName.set(name, harness);
  }

  for (const layer of layers) {
    const { id } = layer;
    if (!Number.isInteger(id) || id < 1 || id > 15) continue;
    const name = typeof layer.name === "string" ? layer.name.trim().toLowerCase() : "";
    const harness =
      FIXED_LAYERS.get(id) ??
      LAYER_NAME_SYNONYMS.get(name) ??
      (isMonitorHarnessId(name) ? name : undefined) ??
      presetByName.get(name);
    if (harness) map[String(id)] = harness;
  }
  return map;
}
