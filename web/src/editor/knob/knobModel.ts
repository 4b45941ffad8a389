// The knob's rotation bindings: which ready-made pair a binding is, and the binding each choice writes.
// Each pair takes the right turn as param1 and the left turn as param2.
import { CONSUMER_PAGE, KEY_PAGE, encodeKeycode } from "../keys/keyValue";
import type { BehaviorBinding } from "../types";

export const DEFAULT_KEY_ID = 4;
export const DEFAULT_KEY_VALUE = encodeKeycode("key", DEFAULT_KEY_ID, 0);
export const SCROLL_UP = 300;
export const SCROLL_DOWN = -300 >>> 0;

const kb = (id: number) => ((KEY_PAGE << 16) | id) >>> 0;
const cc = (id: number) => ((CONSUMER_PAGE << 16) | id) >>> 0;

export const KEY_PRESETS = {
  "left-right": { right: kb(0x4f), left: kb(0x50) },
  "up-down": { right: kb(0x52), left: kb(0x51) },
  volume: { right: cc(0xe9), left: cc(0xea) },
  brightness: { right: cc(0x6f), left: cc(0x70) },
  page: { right: kb(0x4b), left: kb(0x4e) },
} as const;

export type KeyPresetId = keyof typeof KEY_PRESETS;
export type KnobMode = "key" | "scroll" | "macro" | "legacy";
export type KnobChoice = "legacy" | "key-custom" | "macro" | KeyPresetId | "scroll";

/** The choice list in its order, with the text of each entry. */
export const KNOB_CHOICES: [KnobChoice, string][] = [
  ["legacy", "knobLegacyCustom"],
  ["key-custom", "knobActionKey"],
  ["macro", "knobActionMacro"],
  ["left-right", "knobActionLeftRight"],
  ["up-down", "knobActionUpDown"],
  ["volume", "knobActionVolume"],
  ["brightness", "knobActionBrightness"],
  ["page", "knobActionPage"],
  ["scroll", "knobActionScroll"],
];

export interface KnobPairIds {
  keyPair?: number;
  scrollPair?: number;
  macroPair?: number;
}

export interface KnobSides {
  mode: KnobMode;
  /** Right and left key values. */
  keys: [number, number];
  /** Right and left macro ids. */
  macros: [number, number];
}

const isSet = (b: BehaviorBinding | undefined): b is BehaviorBinding => !!b && b.behaviorId !== 0;

/** What a sensor binding shows: its mode and the side values derived from it. */
export function knobSides(binding: BehaviorBinding | undefined, ids: KnobPairIds): KnobSides {
  const id = isSet(binding) ? binding.behaviorId : undefined;
  let mode: KnobMode = "key";
  if (id !== undefined) {
    if (id === ids.scrollPair) mode = "scroll";
    else if (id === ids.keyPair) mode = "key";
    else if (id === ids.macroPair) mode = "macro";
    else mode = "legacy";
  }
  const keys: [number, number] =
    id !== undefined && id === ids.keyPair
      ? [binding!.param1 >>> 0, binding!.param2 >>> 0]
      : [DEFAULT_KEY_VALUE, DEFAULT_KEY_VALUE];
  const macros: [number, number] =
    id !== undefined && id === ids.macroPair ? [binding!.param1 >>> 0, binding!.param2 >>> 0] : [0, 0];
  return { mode, keys, macros };
}

/** The entry the choice list shows for a mode. */
export const choiceOfMode = (mode: KnobMode): KnobChoice => (mode === "key" ? "key-custom" : mode);

/**
 * Choosing an entry: the new sides, and the binding to write when the keyboard has the pair it needs.
 * "key-custom" returns both keys to those of `derived` (the binding's own) and writes nothing.
 */
export function chooseKnobAction(
  choice: KnobChoice,
  sides: KnobSides,
  derived: KnobSides,
  ids: KnobPairIds,
): { sides: KnobSides; write?: BehaviorBinding } {
  switch (choice) {
    case "legacy":
      return { sides };
    case "scroll":
      return {
        sides: { ...sides, mode: "scroll" },
        write:
          ids.scrollPair !== undefined
            ? { behaviorId: ids.scrollPair, param1: SCROLL_UP, param2: SCROLL_DOWN }
            : undefined,
      };
    case "macro":
      return {
        sides: { ...sides, mode: "macro" },
        write:
          ids.macroPair !== undefined
            ? { behaviorId: ids.macroPair, param1: sides.macros[0], param2: sides.macros[1] }
            : undefined,
      };
    case "key-custom":
      return { sides: { ...sides, mode: "key", keys: derived.keys } };
    default: {
      const preset = KEY_PRESETS[choice];
      return {
        sides: { ...sides, mode: "key", keys: [preset.right, preset.left] },
        write:
          ids.keyPair !== undefined
            ? { behaviorId: ids.keyPair, param1: preset.right, param2: preset.left }
            : undefined,
      };
    }
  }
}
