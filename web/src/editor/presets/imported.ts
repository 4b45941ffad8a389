// Presets imported from share codes, newest first, kept in the page's storage.
import { pageStorage } from "../layers/layerIcons";
import { validateLayerPreset, type LayerPreset } from "./schema";

export const IMPORTED_KEY = "dv.layerPresets.imported";
/** Older imports beyond this are dropped, so the list cannot outgrow the page's storage. */
export const MAX_IMPORTED = 50;

export function loadImported(storage: Storage | undefined = pageStorage()): LayerPreset[] {
  try {
    const text = storage?.getItem(IMPORTED_KEY);
    if (!text) return [];
    const list: unknown = JSON.parse(text);
    if (!Array.isArray(list)) return [];
    return list
      .map((p) => validateLayerPreset(p, "shared"))
      .filter((p): p is LayerPreset => p !== null)
      .slice(0, MAX_IMPORTED);
  } catch {
    return [];
  }
}

export function saveImported(list: readonly LayerPreset[], storage: Storage | undefined = pageStorage()): void {
  try {
    storage?.setItem(IMPORTED_KEY, JSON.stringify(list.slice(0, MAX_IMPORTED)));
  } catch {
    // A refused write keeps the imports for this session only.
  }
}

/** The list with `preset` first, dropping an older entry with the same id. */
export const withImported = (list: readonly LayerPreset[], preset: LayerPreset): LayerPreset[] =>
  [preset, ...list.filter((p) => p.id !== preset.id)].slice(0, MAX_IMPORTED);
