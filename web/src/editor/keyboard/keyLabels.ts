// Key numbers in reading order, and the label of a key pressed on the computer's own keyboard.
import { behaviorNameZh } from "../behaviors/names";
import { isLayerSwitchKeyPosition } from "../layers/layerNames";
import { describePresetBinding } from "../presets/describe";
import type { BehaviorBinding, BehaviorDetails, KeyPhysicalAttrs } from "../types";

/**
 * The 1-based place of a key position in reading order (top to bottom, then left to right) over the
 * layout's keys without the layer-switch keys; position + 1 for a position that is not among them.
 */
export function visualKeyIndex(keys: readonly KeyPhysicalAttrs[], position: number): number {
  const place = readingOrder(keys).get(position);
  return place === undefined ? position + 1 : place;
}

// Each layout's places, sorted once: every cap of a drawn keymap asks for its own.
const places = new WeakMap<readonly KeyPhysicalAttrs[], ReadonlyMap<number, number>>();
function readingOrder(keys: readonly KeyPhysicalAttrs[]): ReadonlyMap<number, number> {
  let order = places.get(keys);
  if (!order) {
    const sorted = keys
      .map((k, i) => ({ ...k, i }))
      .filter((k) => !isLayerSwitchKeyPosition(k.i))
      .sort((a, b) => a.y - b.y || a.x - b.x);
    order = new Map(sorted.map((k, place) => [k.i, place + 1]));
    places.set(keys, order);
  }
  return order;
}

/** What a key does, in words, for its accessible name: the key value of a key press, the layer of a layer
 * key, the macro, else the behaviour's name; "" while the behaviour is not known. */
export function bindingSpokenText(
  binding: BehaviorBinding | undefined,
  behaviors: ReadonlyMap<number, BehaviorDetails>,
  lang: string,
): string {
  const behavior = binding && behaviors.get(binding.behaviorId);
  if (!behavior) return "";
  const name = behavior.displayName || behavior.identifier;
  const text = describePresetBinding({ behavior: name, param1: binding.param1 }, lang);
  return text === name && lang === "zh" ? (behaviorNameZh(behavior) ?? name) : text;
}

const CODE_LABELS: Record<string, string> = {
  Enter: "ENTER",
  Escape: "ESC",
  Backspace: "BACKSPACE",
  Space: "SPACE",
  ArrowLeft: "←",
  ArrowRight: "→",
  ArrowUp: "↑",
  ArrowDown: "↓",
  ControlLeft: "左 CTRL",
  ControlRight: "右 CTRL",
  MetaLeft: "左 WIN",
  MetaRight: "右 WIN",
};

export function hostKeyLabel(code: string): string {
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1];
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  return CODE_LABELS[code] ?? code.toUpperCase();
}

const MODIFIER_CODES = /^(Control|Alt|Shift|Meta)(Left|Right)$/;

export function hostKeyEventLabel(
  e: Pick<KeyboardEvent, "code" | "key" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">,
): string {
  const code = e.code || e.key;
  if (MODIFIER_CODES.test(code)) return hostKeyLabel(code);
  const parts: string[] = [];
  if (e.ctrlKey) parts.push("CTRL");
  if (e.altKey) parts.push("ALT");
  if (e.shiftKey) parts.push("SHIFT");
  if (e.metaKey) parts.push("WIN");
  parts.push(hostKeyLabel(code));
  return parts.join(" + ");
}
