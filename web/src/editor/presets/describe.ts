// The text a preset key shows when it has no label of its own.
import { ownEntry, toBehaviorNode } from "../behaviors/names";
import { hid_usage_get_label, hid_usage_get_label_zh, hid_usage_page_and_id_from_usage } from "../hid/usages";
import type { PresetKey } from "./schema";

const LAYER_TEXTS: Record<string, [string, string]> = {
  mo: ["临时层", "Momentary Layer"],
  to: ["切层到", "To Layer"],
  tog: ["切层开关", "Toggle Layer"],
  sl: ["粘滞层", "Sticky Layer"],
};
const PLAIN_TEXTS: Record<string, [string, string]> = {
  mkp: ["鼠标按键", "Mouse Key Press"],
  mmv: ["鼠标移动", "Mouse Move"],
  msc: ["鼠标滚动", "Mouse Scroll"],
  trans: ["透明", "Transparent"],
  none: ["无", "None"],
};

export function describePresetBinding(key: Pick<PresetKey, "behavior" | "param1">, lang = "zh"): string {
  const zh = lang === "zh";
  const p = (key.param1 ?? 0) >>> 0;
  const node = toBehaviorNode(key.behavior);
  if (node === "kp") {
    // The page is the whole upper half: a value with modifier bits finds no name.
    const [page, id] = hid_usage_page_and_id_from_usage(p);
    return (zh ? hid_usage_get_label_zh(page, id)?.zh : undefined) ?? hid_usage_get_label(page, id) ?? "kp";
  }
  const layerText = ownEntry(LAYER_TEXTS, node);
  if (layerText) return `${layerText[zh ? 0 : 1]} ${p}`;
  if (node === "user_macro") return `${zh ? "用户宏" : "Macro"} ${p + 1}`;
  const plainText = ownEntry(PLAIN_TEXTS, node);
  if (plainText) return plainText[zh ? 0 : 1];
  return key.behavior;
}

export const bindingText = (key: Pick<PresetKey, "behavior" | "param1" | "label">, lang: string): string =>
  key.label || describePresetBinding(key, lang);
