import { describe, expect, test } from "vitest";
import {
  APPLE_FN_VALUE,
  decodeKeycode,
  encodeKeycode,
  hidComboValuesFromKeycode,
  keyBindingFromValues,
  keycodeFromHidComboValues,
  keyValuesFromBinding,
  modifierMask,
  modifiersFromMask,
  packKeyChord,
  unpackKeyChord,
  type KeyValue,
} from "../../src/editor/keys/keyValue";

const KP = 1,
  CHORD = 2,
  FN = 3;
const ids = { kp: KP, keyChord: CHORD, appleFn: FN };
const key = (id: number): KeyValue => ({ kind: "key", id });
const consumer = (id: number): KeyValue => ({ kind: "consumer", id });
const A = key(4),
  B = key(5),
  LCTRL = key(224),
  LSHIFT = key(225),
  RGUI = key(231),
  VOLUP = consumer(233);

describe("key value bindings", () => {
  test.each([
    ["[LCtrl, A] is a Key Press with the modifier", [LCTRL, A], { behaviorId: KP, param1: 0x01070004, param2: 0 }],
    ["[A, B] is a Key Chord", [A, B], { behaviorId: CHORD, param1: 0x00050004, param2: 0 }],
    ["[Volume Increment] is a consumer Key Press", [VOLUP], { behaviorId: KP, param1: 0x000c00e9, param2: 0 }],
    ["[LCtrl, Volume Increment] is a Key Chord", [LCTRL, VOLUP], { behaviorId: CHORD, param1: 0x10e900e0, param2: 0 }],
    ["[LShift, LCtrl] is a Key Chord", [LSHIFT, LCTRL], { behaviorId: CHORD, param1: 0x00e000e1, param2: 0 }],
    ["[RGUI, A] keeps bit 31 unsigned", [RGUI, A], { behaviorId: KP, param1: 0x80070004, param2: 0 }],
    ["[Apple Fn] is the Apple Fn behaviour", [APPLE_FN_VALUE], { behaviorId: FN, param1: 0, param2: 0 }],
    [
      "four values use both parameters",
      [A, B, VOLUP, APPLE_FN_VALUE],
      { behaviorId: CHORD, param1: 0x00050004, param2: 0x200110e9 },
    ],
  ])("%s, and reads back", (_what, values, binding) => {
    const made = keyBindingFromValues(values, ids);
    expect(made).toEqual({ binding, requiresChordFirmware: false });
    expect(made.binding!.param1).toBeGreaterThanOrEqual(0);
    expect(keyValuesFromBinding(made.binding!, ids)).toEqual(values);
  });

  test("[A, B] without a Key Chord behaviour makes no binding and asks for chord firmware", () => {
    expect(keyBindingFromValues([A, B], { kp: KP })).toEqual({ requiresChordFirmware: true });
  });

  test("no value makes no binding; only the first four values count", () => {
    expect(keyBindingFromValues([], ids)).toEqual({ requiresChordFirmware: false });
    const five = keyBindingFromValues([A, B, key(6), key(7), key(8)], ids).binding!;
    expect(unpackKeyChord(five.param1, five.param2)).toEqual([A, B, key(6), key(7)]);
    expect(packKeyChord([A, B, key(6), key(7), key(8)])).toEqual(packKeyChord([A, B, key(6), key(7)]));
  });

  test.each([
    ["another page", { behaviorId: KP, param1: 0x00090001, param2: 0 }, []],
    ["usage id 0", { behaviorId: KP, param1: 0x00070000, param2: 0 }, []],
    ["not a key value behaviour", { behaviorId: 99, param1: 4, param2: 0 }, undefined],
    ["a consumer usage drops modifier bits", { behaviorId: KP, param1: 0x050c00e2, param2: 0 }, [consumer(226)]],
    [
      "a modifier whose own bit is set is listed twice",
      { behaviorId: KP, param1: 0x010700e0, param2: 0 },
      [LCTRL, LCTRL],
    ],
    ["Apple Fn", { behaviorId: FN, param1: 7, param2: 7 }, [APPLE_FN_VALUE]],
  ])("reading %s", (_what, binding, values) => {
    expect(keyValuesFromBinding(binding, ids)).toEqual(values);
  });
});

describe("codecs", () => {
  test("encodeKeycode stays unsigned with bit 31 set", () => {
    expect(encodeKeycode("key", 4, 0x80)).toBe(0x80070004);
    expect(encodeKeycode("key", 4, 0xff)).toBe(0xff070004);
    expect(encodeKeycode("consumer", 0xe9, 0xff)).toBe(0x000c00e9);
    expect(packKeyChord([LCTRL, VOLUP]).param1).toBe(0x10e900e0);
  });

  test.each([
    [0x80070004, { kind: "key", page: 7, keyId: 4, mods: 0x80 }],
    [0xff0c00e9, { kind: "consumer", page: 12, keyId: 0xe9, mods: 0 }],
    [-2147024892, { kind: "key", page: 7, keyId: 4, mods: 0x80 }],
    [0x00090001, { page: 9, keyId: 1, mods: 0 }],
  ])("decodeKeycode(%i)", (value, decoded) => {
    expect(decodeKeycode(value)).toEqual(decoded);
  });

  test.each([
    [0x00050004, 0, [A, B]],
    [0x00050000, 0, [B]],
    [0, 0x00002001, [APPLE_FN_VALUE]],
    [0x3001f005, 0, []],
    [0xffffffff, 0xffffffff, []],
  ])("unpackKeyChord(%i, %i)", (p1, p2, values) => {
    expect(unpackKeyChord(p1, p2)).toEqual(values);
  });

  test("modifier masks list bits in order", () => {
    expect(modifiersFromMask(0x81)).toEqual([LCTRL, RGUI]);
    expect(modifierMask([RGUI, A, LCTRL, LCTRL])).toBe(0x81);
  });

  test.each([
    ["a modifier with its own bit set appears once", 0x010700e0, [LCTRL]],
    ["all modifiers and a key are cut to four", 0xff070004, [LCTRL, LSHIFT, key(226), key(227)]],
    ["consumer", 0x000c00cd, [consumer(205)]],
    ["no kind", 0x00020004, []],
  ])("hidComboValuesFromKeycode: %s", (_what, usage, values) => {
    expect(hidComboValuesFromKeycode(usage)).toEqual(values);
  });

  test.each([
    [[], undefined],
    [[APPLE_FN_VALUE], undefined],
    [[A], 0x00070004],
    [[VOLUP], 0x000c00e9],
    [[RGUI, A], 0x80070004],
    [[LSHIFT, LCTRL], undefined],
    [[A, B], undefined],
    [[LCTRL, VOLUP], undefined],
  ])("keycodeFromHidComboValues(%j)", (values, usage) => {
    expect(keycodeFromHidComboValues(values)).toBe(usage);
  });
});
