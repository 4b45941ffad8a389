// Platform icons of layers, kept only in the page's storage under the device serial and layer id.
export type Platform = "desktop" | "mobile";

export const LAYER_ICONS_KEY = "dv.layerIcons.v2";
export const LEGACY_LAYER_ICONS_KEY = "dv.layerIcons";

type IconMap = Record<string, Platform[]>;

/** The page's local storage, or undefined where the page may not use it (reading it can throw). */
export function pageStorage(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

function readMap(storage: Storage | undefined, key: string): IconMap {
  try {
    const text = storage?.getItem(key);
    if (!text) return {};
    const parsed: unknown = JSON.parse(text);
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as IconMap) : {};
  } catch {
    return {};
  }
}

const cleanList = (value: unknown): Platform[] | undefined =>
  Array.isArray(value) ? value.filter((p): p is Platform => p === "desktop" || p === "mobile") : undefined;

export const layerIconKey = (serial: string | null | undefined, layerId: number): string =>
  `${serial || "local"}:${layerId}`;

export function readLayerIcons(
  storage: Storage | undefined,
  serial: string | null | undefined,
  layer: { id: number; name: string },
): Platform[] | undefined {
  const current = readMap(storage, LAYER_ICONS_KEY);
  const key = layerIconKey(serial, layer.id);
  if (Object.hasOwn(current, key)) return cleanList(current[key]) ?? [];
  const legacy = readMap(storage, LEGACY_LAYER_ICONS_KEY);
  return Object.hasOwn(legacy, layer.name) ? cleanList(legacy[layer.name]) : undefined;
}

export function writeLayerIcons(
  storage: Storage | undefined,
  serial: string | null | undefined,
  layerId: number,
  platforms: Platform[],
): void {
  const current = readMap(storage, LAYER_ICONS_KEY);
  current[layerIconKey(serial, layerId)] = [...platforms];
  try {
    storage?.setItem(LAYER_ICONS_KEY, JSON.stringify(current));
  } catch {
    // Storage full or refused: icons are a convenience, the editor goes on without them.
  }
}

export const PLATFORM_BITMAPS: Record<Platform, string[]> = {
  mobile: [
    "...##########...",
    "..##........##..",
    "..##........##..",
    "..##........##..",
    "..##........##..",
    "..##........##..",
    "..##........##..",
    "..##........##..",
    "..##........##..",
    "..##........##..",
    "..##........##..",
    "..##........##..",
    "..##..####..##..",
    "..##........##..",
    "..############..",
    "...##########...",
  ],
  desktop: [
    "................",
    "................",
    "################",
    "#..............#",
    "#..............#",
    "#..............#",
    "#..............#",
    "#..............#",
    "#..............#",
    "#............#.#",
    "#..............#",
    "################",
    ".##############.",
    ".......##.......",
    ".......##.......",
    "..############..",
  ],
};
