// The rules of the key value editor that do not depend on the screen: what the key table shows,
// which lists are acceptable and what a HID usage parameter offers.
import { buildKeyValueCatalog, optionInCategory, type KeyCategory, type KeyValueOption } from "../keys/catalog";
import {
  CONSUMER_PAGE,
  KEY_PAGE,
  LEFT_CONTROL,
  RIGHT_GUI,
  decodeKeycode,
  keycodeFromHidComboValues,
  sameKeyValue,
  type KeyValue,
} from "../keys/keyValue";

export const KEY_TABLE_LIMIT = 120;

export interface TableView {
  tiles: KeyValueOption[];
  /** True when the list was cut at the limit and the refine hint shows. */
  capped: boolean;
}

/** Tiles of the key table: a search ranks exact matches, then prefixes, then the rest, in catalogue order. */
export function keyTableTiles(options: readonly KeyValueOption[], search: string, category: KeyCategory): TableView {
  const q = search.trim().toLowerCase();
  let list: KeyValueOption[];
  if (q) {
    const rank = (o: KeyValueOption) => {
      const fields = [o.code, o.name, o.zh, o.tileLabel].filter((f): f is string => !!f).map((f) => f.toLowerCase());
      if (fields.some((f) => f === q)) return 0;
      if (fields.some((f) => f.startsWith(q))) return 1;
      return 2;
    };
    list = options
      .filter((o) => o.searchText.includes(q))
      .map((o, i) => ({ o, i, r: rank(o) }))
      .sort((a, b) => a.r - b.r || a.i - b.i)
      .map((x) => x.o);
  } else {
    list = options.filter((o) => optionInCategory(o, category));
  }
  const tiles = list.slice(0, KEY_TABLE_LIMIT);
  return { tiles, capped: tiles.length === KEY_TABLE_LIMIT };
}

export const clampSlotLimit = (maxValues = 4): number => Math.min(4, Math.max(1, Math.floor(maxValues)));

export function isAcceptable(
  values: readonly KeyValue[],
  limit: number,
  isCombinationAllowed?: (values: KeyValue[]) => boolean,
): boolean {
  return values.length <= limit && (!isCombinationAllowed || isCombinationAllowed([...values]));
}

/** The list that choosing `option` for the active slot (or the adding slot) would give. */
export function withChoice(values: readonly KeyValue[], active: number, adding: boolean, option: KeyValue): KeyValue[] {
  const value: KeyValue = { kind: option.kind, id: option.id };
  if (adding && active >= values.length) return [...values, value];
  return values.map((v, i) => (i === active ? value : v));
}

export interface TileState {
  selected: boolean;
  disabled: boolean;
}

export function tileState(
  option: KeyValueOption,
  values: readonly KeyValue[],
  active: number,
  adding: boolean,
  accept: (values: KeyValue[]) => boolean,
): TileState {
  const onActive = !(adding && active >= values.length);
  const selected = onActive && !!values[active] && sameKeyValue(values[active], option);
  const usedElsewhere = values.some((v, i) => sameKeyValue(v, option) && !(onActive && i === active));
  const disabled = !selected && (usedElsewhere || !accept(withChoice(values, active, adding, option)));
  return { selected, disabled };
}

/** The add button shows when not adding, below the limit, and some unused value would make an acceptable list. */
export function canAddValue(
  options: readonly KeyValueOption[],
  values: readonly KeyValue[],
  limit: number,
  adding: boolean,
  accept: (values: KeyValue[]) => boolean,
): boolean {
  if (adding || values.length >= limit) return false;
  return options.some(
    (o) => !values.some((v) => sameKeyValue(v, o)) && accept([...values, { kind: o.kind, id: o.id }]),
  );
}

export interface UsagePage {
  id: number;
  min?: number;
  max?: number;
}

export function valueAllowedByPages(value: KeyValue, pages: readonly UsagePage[]): boolean {
  if (value.kind === "apple_fn") return false;
  const pageId = value.kind === "key" ? KEY_PAGE : CONSUMER_PAGE;
  const page = pages.find((p) => p.id === pageId);
  if (!page) return false;
  if (value.kind === "key" && value.id >= LEFT_CONTROL && value.id <= RIGHT_GUI) return true;
  const max = page.max ? page.max : 65535;
  return value.id >= (page.min ?? 0) && value.id <= max;
}

const byId = (id: string) => buildKeyValueCatalog(false).find((o) => o.optionId === id);

/** The value a HID usage parameter shows before the user picks one (nothing is sent for it). */
export function hidUsageFallback(label: string, pages: readonly UsagePage[]): KeyValueOption | undefined {
  const modifierFirst = /modifier|修饰/i.test(label);
  const order = modifierFirst ? ["key:224", "key:4", "consumer:205"] : ["key:4", "consumer:205", "key:224"];
  for (const id of order) {
    const o = byId(id);
    if (o && valueAllowedByPages(o, pages)) return o;
  }
  return buildKeyValueCatalog(false).find((o) => valueAllowedByPages(o, pages));
}

/** A HID usage parameter accepts a list only when it makes one usage value on an allowed page and id. */
export function hidUsageListAcceptable(values: readonly KeyValue[], pages: readonly UsagePage[]): boolean {
  const usage = keycodeFromHidComboValues(values);
  if (usage === undefined) return false;
  const { kind, keyId } = decodeKeycode(usage);
  return !!kind && valueAllowedByPages({ kind, id: keyId }, pages);
}
