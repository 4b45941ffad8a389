// The behaviour ids the editor needs by role, found by identifier or display name in whatever
// list the firmware reports.
import type { BehaviorMap } from "../types";

export interface WellKnownBehaviorIds {
  kp?: number;
  keyChord?: number;
  appleFn?: number;
  userMacro?: number;
  knobKeyPair?: number;
  knobScrollPair?: number;
  knobMacroPair?: number;
}

const ROLES: [keyof WellKnownBehaviorIds, string[], string[]][] = [
  ["kp", ["kp"], ["Key Press", "kp", "按键"]],
  ["keyChord", ["key_chord"], ["Key Chord", "组合键"]],
  ["appleFn", ["apple_fn"], ["Apple Fn (Experimental)", "Apple Fn / 地球键"]],
  ["userMacro", [], ["User Macro", "user_macro"]],
];

const KNOB_ROLES: [keyof WellKnownBehaviorIds, string][] = [
  ["knobKeyPair", "按键对"],
  ["knobScrollPair", "鼠标滚动"],
  ["knobMacroPair", "旋钮宏"],
];

export function resolveWellKnownBehaviorIds(behaviors: BehaviorMap): WellKnownBehaviorIds {
  const sorted = [...behaviors.values()].sort((a, b) => a.id - b.id);
  const ids: WellKnownBehaviorIds = {};
  for (const [role, identifiers, names] of ROLES) {
    const hit = sorted.find((b) => identifiers.includes(b.identifier) || names.includes(b.displayName));
    if (hit) ids[role] = hit.id;
  }
  // By display name over all behaviours in ascending id order: a later (higher) id replaces an earlier one.
  const byName = new Map(sorted.map((b) => [b.displayName, b.id]));
  for (const [role, name] of KNOB_ROLES) {
    const id = byName.get(name);
    if (id !== undefined) ids[role] = id;
  }
  return ids;
}
