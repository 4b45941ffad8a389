// The catalogue of key values the key table offers: order, categories, labels and search texts.
import { hid_usage_get_label, hid_usage_get_label_zh, hid_usage_kinds, hid_usage_page_get_ids } from "../hid/usages";
import { APPLE_FN_VALUE, CONSUMER_PAGE, KEY_PAGE, keyValueId, type KeyValue, type KeyValueKind } from "./keyValue";

export type KeyCategory =
  | "common"
  | "letters_numbers"
  | "editing_navigation"
  | "function_keys"
  | "modifiers"
  | "media_volume"
  | "system_power"
  | "browser_apps"
  | "advanced";

export interface KeyValueOption extends KeyValue {
  optionId: string;
  name: string;
  zh?: string;
  code?: string;
  tileLabel: string;
  category: Exclude<KeyCategory, "common">;
  common: boolean;
  searchText: string;
}

export const COMMON_ORDER: readonly string[] = [
  "key:42",
  "key:40",
  "key:44",
  "key:41",
  "key:43",
  "key:76",
  "key:80",
  "key:79",
  "key:82",
  "key:81",
  "consumer:205",
  "consumer:226",
  "consumer:233",
  "consumer:234",
  "key:227",
  "key:224",
  "key:225",
  "key:226",
];

export const KEY_VALUE_CATEGORIES: readonly KeyCategory[] = [
  "common",
  "letters_numbers",
  "editing_navigation",
  "function_keys",
  "modifiers",
  "media_volume",
  "system_power",
  "browser_apps",
  "advanced",
];

export const CATEGORY_I18N_KEYS: Record<KeyCategory, string> = {
  common: "keyCategoryCommon",
  letters_numbers: "keyCategoryLettersNumbers",
  editing_navigation: "keyCategoryEditingNavigation",
  function_keys: "keyCategoryFunctionKeys",
  modifiers: "keyCategoryModifiers",
  media_volume: "keyCategoryMediaVolume",
  system_power: "keyCategorySystemPower",
  browser_apps: "keyCategoryBrowserApps",
  advanced: "keyCategoryAdvanced",
};

export const TILE_LABELS_ZH: Record<string, string> = {
  "key:40": "回车",
  "key:41": "Esc",
  "key:42": "退格",
  "key:43": "Tab",
  "key:44": "空格",
  "key:70": "截屏",
  "key:73": "插入",
  "key:74": "Home",
  "key:75": "PgUp",
  "key:76": "删除",
  "key:77": "End",
  "key:78": "PgDn",
  "key:79": "→",
  "key:80": "←",
  "key:81": "↓",
  "key:82": "↑",
  "key:224": "左 Ctrl",
  "key:225": "左 Shift",
  "key:226": "左 Alt",
  "key:227": "左 Win",
  "key:228": "右 Ctrl",
  "key:229": "右 Shift",
  "key:230": "右 Alt",
  "key:231": "右 Win",
  "consumer:181": "下一曲",
  "consumer:182": "上一曲",
  "consumer:183": "停止",
  "consumer:205": "播放/暂停",
  "consumer:226": "静音",
  "consumer:233": "音量+",
  "consumer:234": "音量-",
  "apple_fn:1": "Apple Fn",
};

/** Consumer usage types that make sense on a key: on/off, one-shot, re-trigger, linear, momentary, selector. */
const KEY_CONSUMER_KINDS = new Set(["OOC", "OSC", "RTC", "LC", "MC", "Sel"]);

type Ranges = [Exclude<KeyCategory, "common">, [number, number][]][];
const KEYBOARD_RANGES: Ranges = [
  [
    "letters_numbers",
    [
      [4, 39],
      [45, 56],
      [83, 99],
    ],
  ],
  [
    "function_keys",
    [
      [58, 69],
      [104, 115],
    ],
  ],
  ["modifiers", [[224, 231]]],
  [
    "editing_navigation",
    [
      [40, 44],
      [70, 82],
      [116, 126],
    ],
  ],
  ["media_volume", [[127, 129]]],
  [
    "system_power",
    [
      [101, 102],
      [130, 132],
    ],
  ],
];
const CONSUMER_RANGES: Ranges = [
  [
    "media_volume",
    [
      [96, 115],
      [176, 255],
    ],
  ],
  [
    "system_power",
    [
      [48, 95],
      [352, 383],
    ],
  ],
  ["browser_apps", [[384, 767]]],
];

function categoryOf(kind: "key" | "consumer", id: number): Exclude<KeyCategory, "common"> {
  const ranges = kind === "key" ? KEYBOARD_RANGES : CONSUMER_RANGES;
  for (const [category, spans] of ranges) if (spans.some(([lo, hi]) => id >= lo && id <= hi)) return category;
  return "advanced";
}

export const hexId = (id: number): string => `0x${id.toString(16).toUpperCase()}`;

function defaultTileLabel(kind: KeyValueKind, id: number, zh?: string, code?: string): string {
  const fixed = TILE_LABELS_ZH[`${kind}:${id}`];
  if (fixed) return fixed;
  if (kind === "key") {
    if (id >= 4 && id <= 29) return String.fromCharCode(65 + id - 4);
    if (id >= 30 && id <= 38) return String(id - 29);
    if (id === 39) return "0";
    if (id >= 58 && id <= 69) return `F${id - 57}`;
    if (id >= 104 && id <= 115) return `F${id - 91}`;
  }
  return zh ?? code ?? hexId(id);
}

function option(kind: "key" | "consumer", id: number, usageName: string): KeyValueOption {
  const page = kind === "key" ? KEY_PAGE : CONSUMER_PAGE;
  const name = hid_usage_get_label(page, id) ?? usageName;
  const row = hid_usage_get_label_zh(page, id);
  const tileLabel = defaultTileLabel(kind, id, row?.zh, row?.code);
  const optionId = `${kind}:${id}`;
  return {
    kind,
    id,
    optionId,
    name,
    zh: row?.zh,
    code: row?.code,
    tileLabel,
    category: categoryOf(kind, id),
    common: COMMON_ORDER.includes(optionId),
    searchText: [row?.zh, name, row?.code, tileLabel].filter(Boolean).join(" ").toLowerCase(),
  };
}

const APPLE_FN_OPTION: KeyValueOption = {
  ...APPLE_FN_VALUE,
  optionId: "apple_fn:1",
  name: "Apple Fn",
  zh: "Apple Fn / 地球键",
  code: "APPLE_FN",
  tileLabel: "Apple Fn",
  category: "modifiers",
  common: false,
  searchText: "apple fn globe 地球键 功能键 修饰键 modifier",
};

const KIND_ORDER: Record<KeyValueKind, number> = { apple_fn: 0, consumer: 1, key: 2 };
const cache = new Map<boolean, KeyValueOption[]>();

export function buildKeyValueCatalog(includeAppleFn: boolean): KeyValueOption[] {
  const hit = cache.get(includeAppleFn);
  if (hit) return hit;
  const options: KeyValueOption[] = [];
  for (const u of hid_usage_page_get_ids(KEY_PAGE)?.UsageIds ?? [])
    if (u.Id >= 4 && u.Id <= 231) options.push(option("key", u.Id, u.Name));
  for (const u of hid_usage_page_get_ids(CONSUMER_PAGE)?.UsageIds ?? [])
    if (u.Id >= 1 && u.Id <= 4095 && hid_usage_kinds(CONSUMER_PAGE, u.Id).some((k) => KEY_CONSUMER_KINDS.has(k)))
      options.push(option("consumer", u.Id, u.Name));
  if (includeAppleFn) options.push(APPLE_FN_OPTION);
  const rank = (o: KeyValueOption) => {
    const i = COMMON_ORDER.indexOf(o.optionId);
    return i < 0 ? COMMON_ORDER.length : i;
  };
  options.sort((a, b) => rank(a) - rank(b) || KIND_ORDER[a.kind] - KIND_ORDER[b.kind] || a.id - b.id);
  cache.set(includeAppleFn, options);
  return options;
}

export function tileLabel(option: KeyValueOption, chinese: boolean): string {
  if (chinese) return option.tileLabel;
  if (option.kind === "key" && option.id >= 4 && option.id <= 29) return String.fromCharCode(65 + option.id - 4);
  return option.code ?? option.name;
}

export function labelForValue(value: KeyValue, catalog: readonly KeyValueOption[], chinese: boolean): string {
  const id = keyValueId(value);
  const found = catalog.find((o) => o.optionId === id);
  if (found) return (chinese && found.zh) || found.name;
  if (value.kind === "apple_fn") return "Apple Fn";
  const page = value.kind === "key" ? KEY_PAGE : CONSUMER_PAGE;
  if (chinese) {
    const zh = hid_usage_get_label_zh(page, value.id)?.zh;
    if (zh) return zh;
  }
  return hid_usage_get_label(page, value.id) ?? hexId(value.id);
}

export function optionInCategory(option: KeyValueOption, category: KeyCategory): boolean {
  return category === "common" ? option.common : option.category === category;
}
