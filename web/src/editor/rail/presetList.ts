// What the preset rail lists: the built-ins updated by the download host's list, filtered by platform
// and split into harness presets and the others.
import { isLayerSwitchKeyPosition } from "../layers/layerNames";
import { ownEntry } from "../behaviors/names";
import { PRESET_NAME_OVERRIDES } from "../presets/official";
import { isHarnessPreset, presetIcons, type LayerPreset } from "../presets/schema";

export type PlatformFilter = "all" | "mobile" | "desktop";

/**
 * A downloaded preset replaces the built-in of its id in place, keeping the built-in's name; new ids
 * follow in index order; then the forced names apply.
 */
export function mergePresets(builtins: readonly LayerPreset[], downloaded: readonly LayerPreset[]): LayerPreset[] {
  const list = [...builtins];
  for (const p of downloaded) {
    const i = list.findIndex((b) => b.id === p.id);
    if (i >= 0) list[i] = { ...p, name: list[i].name };
    else list.push(p);
  }
  return list.map((p) => {
    const name = ownEntry(PRESET_NAME_OVERRIDES, p.id);
    return name ? { ...p, name } : p;
  });
}

export const passesFilter = (p: LayerPreset, filter: PlatformFilter): boolean =>
  filter === "all" || presetIcons(p).includes(filter);

export function groupPresets(list: readonly LayerPreset[]): { harness: LayerPreset[]; others: LayerPreset[] } {
  return { harness: list.filter(isHarnessPreset), others: list.filter((p) => !isHarnessPreset(p)) };
}

/** The keys a card counts and previews: every key but the layer-switch keys. */
export const countedKeys = (p: LayerPreset) => p.keys.filter((k) => !isLayerSwitchKeyPosition(k.keyPosition));

const ZH_KEY_NUMBERS = ["一", "二", "三", "四", "五", "六", "七", "八", "九", "十"];
export const formatKeyCount = (count: number, lang: string): string =>
  lang === "zh" && count >= 1 && count <= 10 ? ZH_KEY_NUMBERS[count - 1] : String(count);

/** A card's key count with its unit: "五键" in Chinese, "5 keys" in English. */
export const keyCountLabel = (count: number, lang: string, unit: string): string =>
  `${formatKeyCount(count, lang)}${lang === "zh" ? "" : " "}${unit}`;

export const visibleTags = (p: LayerPreset): string[] =>
  (p.tags ?? []).filter((t) => t !== "mobile" && t !== "desktop");

/** The preview grid: positions 1, 3, 5, 6 on top, 0 below (the layer-switch keys are left out). */
export const TOP_KEYS = [1, 3, 5, 6].filter((p) => !isLayerSwitchKeyPosition(p));
export const BOTTOM_KEYS = [0, 2, 4].filter((p) => !isLayerSwitchKeyPosition(p));
