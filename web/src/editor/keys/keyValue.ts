// Key values and their firmware encodings. Every 32-bit quantity here is built with arithmetic or
// finished with `>>> 0`: JavaScript's bit operators work on signed 32-bit numbers and would turn a
// usage with the right GUI modifier (bit 31) into a negative number the firmware never accepts.
import type { BehaviorBinding } from "../types";

export const KEY_PAGE = 7;
export const CONSUMER_PAGE = 12;
export const LEFT_CONTROL = 224;
export const RIGHT_GUI = 231;
export const MAX_KEY_VALUES = 4;
export const TOKEN_KIND_MASK = 0xf000;
export const TOKEN_ID_MASK = 0x0fff;
export const TOKEN_CONSUMER = 0x1000;
export const TOKEN_APPLE_FN = 0x2000;

export type KeyValueKind = "key" | "consumer" | "apple_fn";

export interface KeyValue {
  kind: KeyValueKind;
  id: number;
}

export const APPLE_FN_VALUE: KeyValue = { kind: "apple_fn", id: 1 };

export const keyValueId = (v: KeyValue): string => `${v.kind}:${v.id}`;
export const sameKeyValue = (a: KeyValue, b: KeyValue): boolean => a.kind === b.kind && a.id === b.id;
export const isModifier = (v: KeyValue): boolean => v.kind === "key" && v.id >= LEFT_CONTROL && v.id <= RIGHT_GUI;

/** The behaviour ids the conversions need; each may be unknown on a given firmware. */
export interface KeyBehaviorIds {
  kp?: number;
  keyChord?: number;
  appleFn?: number;
}

export interface DecodedKeycode {
  kind?: "key" | "consumer";
  page: number;
  keyId: number;
  mods: number;
}

export function decodeKeycode(value: number): DecodedKeycode {
  const v = value >>> 0;
  const mods = Math.floor(v / 0x1000000) & 0xff;
  const page = Math.floor(v / 0x10000) & 0xff;
  const keyId = v & 0xffff;
  if (page === KEY_PAGE) return { kind: "key", page, keyId, mods };
  if (page === CONSUMER_PAGE) return { kind: "consumer", page, keyId, mods: 0 };
  return { page, keyId, mods };
}

export function encodeKeycode(kind: KeyValueKind, id: number, mods = 0): number {
  const usage = id & 0xffff;
  if (kind === "key") return ((mods & 0xff) * 0x1000000 + KEY_PAGE * 0x10000 + usage) >>> 0;
  return (CONSUMER_PAGE * 0x10000 + usage) >>> 0;
}

export function encodeKeyValueToken(value: KeyValue): number {
  if (value.kind === "apple_fn") return TOKEN_APPLE_FN | 1;
  if (value.kind === "consumer") return TOKEN_CONSUMER | (value.id & TOKEN_ID_MASK);
  return value.id & TOKEN_ID_MASK;
}

export function decodeKeyValueToken(token: number): KeyValue | undefined {
  const kind = token & TOKEN_KIND_MASK;
  const id = token & TOKEN_ID_MASK;
  if (kind === TOKEN_CONSUMER && id > 0) return { kind: "consumer", id };
  if (kind === TOKEN_APPLE_FN && id === 1) return APPLE_FN_VALUE;
  if (kind === 0 && id > 0) return { kind: "key", id };
  return undefined;
}

export function packKeyChord(values: readonly KeyValue[]): { param1: number; param2: number } {
  const t = [0, 0, 0, 0];
  values.slice(0, MAX_KEY_VALUES).forEach((v, i) => (t[i] = encodeKeyValueToken(v)));
  return { param1: (t[0] + t[1] * 0x10000) >>> 0, param2: (t[2] + t[3] * 0x10000) >>> 0 };
}

export function unpackKeyChord(param1 = 0, param2 = 0): KeyValue[] {
  const p1 = param1 >>> 0;
  const p2 = param2 >>> 0;
  const tokens = [p1 & 0xffff, Math.floor(p1 / 0x10000), p2 & 0xffff, Math.floor(p2 / 0x10000)];
  return tokens.map(decodeKeyValueToken).filter((v): v is KeyValue => v !== undefined);
}

export function modifiersFromMask(mask: number): KeyValue[] {
  const out: KeyValue[] = [];
  for (let bit = 0; bit < 8; bit++) if (mask & (1 << bit)) out.push({ kind: "key", id: LEFT_CONTROL + bit });
  return out;
}

export function modifierMask(values: readonly KeyValue[]): number {
  return values.reduce((mask, v) => (isModifier(v) ? mask | (1 << (v.id - LEFT_CONTROL)) : mask), 0);
}

export interface KeyBindingResult {
  binding?: BehaviorBinding;
  requiresChordFirmware: boolean;
}

export function keyBindingFromValues(values: readonly KeyValue[], ids: KeyBehaviorIds): KeyBindingResult {
  const list = values.slice(0, MAX_KEY_VALUES);
  if (list.length === 0) return { requiresChordFirmware: false };
  if (list.length === 1) {
    const [v] = list;
    if (v.kind === "apple_fn" && ids.appleFn !== undefined)
      return { binding: { behaviorId: ids.appleFn, param1: 0, param2: 0 }, requiresChordFirmware: false };
    if (v.kind !== "apple_fn" && ids.kp !== undefined)
      return {
        binding: { behaviorId: ids.kp, param1: encodeKeycode(v.kind, v.id, 0), param2: 0 },
        requiresChordFirmware: false,
      };
  }
  const plain = list.filter((v) => !isModifier(v));
  if (ids.kp !== undefined && list.every((v) => v.kind === "key") && plain.length === 1) {
    return {
      binding: { behaviorId: ids.kp, param1: encodeKeycode("key", plain[0].id, modifierMask(list)), param2: 0 },
      requiresChordFirmware: false,
    };
  }
  if (ids.keyChord === undefined) return { requiresChordFirmware: true };
  return { binding: { behaviorId: ids.keyChord, ...packKeyChord(list) }, requiresChordFirmware: false };
}

export function keyValuesFromBinding(binding: BehaviorBinding, ids: KeyBehaviorIds): KeyValue[] | undefined {
  if (ids.appleFn !== undefined && binding.behaviorId === ids.appleFn) return [APPLE_FN_VALUE];
  if (ids.keyChord !== undefined && binding.behaviorId === ids.keyChord)
    return unpackKeyChord(binding.param1, binding.param2);
  if (ids.kp === undefined || binding.behaviorId !== ids.kp) return undefined;
  const { kind, keyId, mods } = decodeKeycode(binding.param1 ?? 0);
  if (!kind || keyId === 0) return [];
  if (kind === "consumer") return [{ kind, id: keyId }];
  return [...modifiersFromMask(mods), { kind, id: keyId }];
}

export function hidComboValuesFromKeycode(usage: number): KeyValue[] {
  const { kind, keyId, mods } = decodeKeycode(usage);
  if (!kind || keyId === 0) return [];
  if (kind === "consumer") return [{ kind, id: keyId }];
  const key: KeyValue = { kind, id: keyId };
  return [...modifiersFromMask(mods).filter((m) => m.id !== keyId), key].slice(0, MAX_KEY_VALUES);
}

export function keycodeFromHidComboValues(values: readonly KeyValue[]): number | undefined {
  const list = values.slice(0, MAX_KEY_VALUES);
  if (list.length === 0) return undefined;
  if (list.length === 1) return list[0].kind === "apple_fn" ? undefined : encodeKeycode(list[0].kind, list[0].id, 0);
  const plain = list.filter((v) => !isModifier(v));
  if (!list.every((v) => v.kind === "key") || plain.length !== 1) return undefined;
  return encodeKeycode("key", plain[0].id, modifierMask(list));
}
