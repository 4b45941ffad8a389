// The behaviour palette's items: one per key behaviour the keyboard reports, with its Chinese
// name, category and search text.
import type { BehaviorDetails, BehaviorMap } from "../types";
import {
  BEHAVIOR_CATEGORIES,
  behaviorNameZh,
  SENSOR_BEHAVIOR_IDENTIFIERS,
  toBehaviorNode,
  type BehaviorCategory,
} from "./names";

export interface PaletteItem {
  id: number;
  name: string;
  identifier: string;
  zh?: string;
  category: Exclude<BehaviorCategory, "common">;
  common: boolean;
  searchText: string;
}

/**
 * The names a behaviour is listed under: its identifier, and the node name of its identifier
 * (firmware builds that report "key_press" or "momentary_layer" are listed as kp and mo).
 */
const listedNames = (identifier: string): string[] => [identifier, toBehaviorNode(identifier)];

const categoryOf = (identifier: string): Exclude<BehaviorCategory, "common"> => {
  const names = listedNames(identifier);
  const hit = BEHAVIOR_CATEGORIES.find(
    (c) => c.id !== "common" && c.id !== "custom" && names.some((n) => c.identifiers.includes(n)),
  );
  return (hit?.id as Exclude<BehaviorCategory, "common">) ?? "custom";
};

const COMMON = BEHAVIOR_CATEGORIES[0].identifiers;
const isCommon = (identifier: string) => listedNames(identifier).some((n) => COMMON.includes(n));

export const shownName = (item: PaletteItem): string => item.zh ?? item.name;

export function paletteItems(behaviors: BehaviorMap, chinese: boolean): PaletteItem[] {
  const items = [...behaviors.values()]
    .filter((b: BehaviorDetails) => !SENSOR_BEHAVIOR_IDENTIFIERS.includes(b.identifier.trim().toLowerCase()))
    .map((b): PaletteItem => {
      const identifier = b.identifier.trim().toLowerCase();
      const zh = behaviorNameZh(b);
      return {
        id: b.id,
        name: b.displayName,
        identifier,
        zh: chinese ? zh : undefined,
        category: categoryOf(identifier),
        common: isCommon(identifier),
        searchText: [zh, b.displayName, b.identifier].filter(Boolean).join(" ").toLowerCase(),
      };
    });
  const collator = new Intl.Collator(chinese ? "zh-CN" : "en");
  return items.sort((a, b) => collator.compare(shownName(a), shownName(b)));
}

export function paletteTiles(items: readonly PaletteItem[], search: string, category: BehaviorCategory): PaletteItem[] {
  const q = search.trim().toLowerCase();
  if (q) return items.filter((i) => i.searchText.includes(q));
  return items.filter((i) => (category === "common" ? i.common : i.category === category));
}

const TOGGLE_LAYER_NAMES = ["Toggle Layer", "toggle_layer", "tog", "切换层开关"];
export const isToggleLayer = (details: BehaviorDetails | undefined): boolean =>
  !!details && TOGGLE_LAYER_NAMES.includes(details.displayName);
