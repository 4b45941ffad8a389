// Presets from the download host: an index of preset files, each validated like any outside preset.
import { bridge } from "../../bridge";
import { fetchLayerPreset, fetchLayerPresetIndex } from "../../bridge/commands/downloads";
import { isRecord, validateLayerPreset, type LayerPreset } from "./schema";

/** More entries than any real index holds; the rest are not fetched. */
export const MAX_INDEX_ENTRIES = 64;
const FETCHES_AT_ONCE = 4;
const FILE_NAME = /^[A-Za-z0-9._/-]+$/;

export interface PresetFetchers {
  index(): Promise<string>;
  file(name: string): Promise<string>;
}

async function getText(url: string): Promise<string> {
  const response = await fetch(url);
  if (response.status < 200 || response.status > 299) throw new Error(`HTTP ${response.status}`);
  return response.text();
}

/**
 * Inside the desktop program the native commands fetch; in a browser, plain GETs of `indexUrl` and
 * its folder (without one, the load fails and the built-in presets serve).
 */
export function presetFetchers(indexUrl?: string): PresetFetchers {
  if (bridge().native) return { index: () => fetchLayerPresetIndex(), file: (name) => fetchLayerPreset(name) };
  if (!indexUrl) {
    const none = () => Promise.reject(new Error("no download host in this build"));
    return { index: none, file: none };
  }
  const folder = indexUrl.slice(0, indexUrl.lastIndexOf("/") + 1);
  return { index: () => getText(indexUrl), file: (name) => getText(folder + name) };
}

/** The file names the index lists, in its order; fails as a whole on an entry of the wrong shape. */
export function presetFiles(indexText: string): string[] {
  const index: unknown = JSON.parse(indexText);
  const list = isRecord(index) ? (index.presets ?? []) : undefined;
  if (!Array.isArray(list)) throw new Error("bad index");
  if (list.length === 0) throw new Error("empty index");
  return list.slice(0, MAX_INDEX_ENTRIES).map((entry) => {
    if (!isRecord(entry) || typeof entry.id !== "string" || entry.id.length < 1 || entry.id.length > 64)
      throw new Error("bad index entry");
    if (entry.file !== undefined && typeof entry.file !== "string") throw new Error("bad index entry");
    const file = entry.file ?? `${entry.id}.json`;
    if (!FILE_NAME.test(file) || file.includes("..")) throw new Error("bad preset file");
    return file;
  });
}

async function mapLimited<T, U>(items: T[], limit: number, fn: (item: T) => Promise<U>): Promise<U[]> {
  const out: U[] = new Array(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const i = next++;
      out[i] = await fn(items[i]);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  return out;
}

/** The download host's presets in index order; one bad entry fails the whole load. */
export async function loadOfficialPresetsFromOss(fetchers: PresetFetchers): Promise<LayerPreset[]> {
  const files = presetFiles(await fetchers.index());
  return mapLimited(files, FETCHES_AT_ONCE, async (file) => {
    const preset = validateLayerPreset(JSON.parse(await fetchers.file(file)), "official");
    if (!preset) throw new Error("bad preset schema");
    return preset;
  });
}
