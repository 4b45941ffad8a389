// HID usage names of the two pages the editor uses: the standard names and usage types, the short
// cap labels and the Chinese names with the firmware's key code names. The tables are generated
// by tools/hid-usages/generate.mjs; this module only looks them up.
import usagePagesJson from "./usage-pages.json";
import overridesJson from "./overrides.json";
import keyboardZhJson from "./keyboard-zh.json";
import consumerZhJson from "./consumer-zh.json";

export interface UsageRecord {
  Id: number;
  Name: string;
  Kinds: string[];
}

export interface UsagePageRecord {
  Kind: "Defined";
  Id: number;
  Name: string;
  UsageIds: UsageRecord[];
  UsageIdGenerator: null;
}

export interface UsageOverride {
  short?: string;
  med?: string;
  long?: string;
}

export interface UsageZh {
  zh: string;
  code?: string;
}

export const UsagePages = usagePagesJson as UsagePageRecord[];
export const HidOverrides = overridesJson as Record<string, Record<string, UsageOverride>>;
export const overrides = HidOverrides;
export const KEYBOARD_ZH = keyboardZhJson as Record<string, UsageZh>;
export const CONSUMER_ZH = consumerZhJson as Record<string, UsageZh>;
export const HID_USAGE_ZH: Record<number, Record<string, UsageZh>> = { 7: KEYBOARD_ZH, 12: CONSUMER_ZH };

/** [page, id] of a 32-bit usage value; modifier bits stay in the page, which then has no names. */
export function hid_usage_page_and_id_from_usage(usage: number): [number, number] {
  return [Math.floor((usage >>> 0) / 0x10000) & 0xffff, usage & 0xffff];
}

export function hid_usage_page_get_ids(page: number): UsagePageRecord | undefined {
  return UsagePages.find((p) => p.Id === page);
}

function usageRecord(page: number, id: number): UsageRecord | undefined {
  return hid_usage_page_get_ids(page)?.UsageIds.find((u) => u.Id === id);
}

/** The short cap label when there is one, else the standard name. */
export function hid_usage_get_label(page: number, id: number): string | undefined {
  const short = HidOverrides[page]?.[id]?.short;
  if (short) return short;
  return usageRecord(page, id)?.Name;
}

export function hid_usage_get_label_zh(page: number, id: number): UsageZh | undefined {
  return HID_USAGE_ZH[page]?.[id];
}

/** The usage types of a usage ("Sel", "OSC", …), empty when the usage is not defined. */
export function hid_usage_kinds(page: number, id: number): string[] {
  return usageRecord(page, id)?.Kinds ?? [];
}
