import { afterEach, describe, expect, test, vi } from "vitest";
import {
  SCROLL_DOWN,
  chooseKnobAction,
  choiceOfMode,
  knobSides,
  type KnobChoice,
} from "../../src/editor/knob/knobModel";
import { SensitivityWrites, withSensitivity } from "../../src/editor/knob/sensitivity";

const ids = { keyPair: 18, scrollPair: 19, macroPair: 20 };
const A = 0x070004;

describe("knob rotation bindings", () => {
  test.each<
    [
      string,
      { behaviorId: number; param1: number; param2: number } | undefined,
      string,
      [number, number],
      [number, number],
    ]
  >([
    ["not set", undefined, "key-custom", [A, A], [0, 0]],
    ["id 0", { behaviorId: 0, param1: 5, param2: 6 }, "key-custom", [A, A], [0, 0]],
    ["key pair", { behaviorId: 18, param1: 0x0c00e9, param2: 0x0c00ea }, "key-custom", [0x0c00e9, 0x0c00ea], [0, 0]],
    ["scroll pair", { behaviorId: 19, param1: 300, param2: SCROLL_DOWN }, "scroll", [A, A], [0, 0]],
    ["macro pair", { behaviorId: 20, param1: 2, param2: 3 }, "macro", [A, A], [2, 3]],
    ["another behaviour", { behaviorId: 12, param1: 1, param2: 2 }, "legacy", [A, A], [0, 0]],
  ])("%s", (_, binding, choice, keys, macros) => {
    const sides = knobSides(binding, ids);
    expect(choiceOfMode(sides.mode)).toBe(choice);
    expect(sides.keys).toEqual(keys);
    expect(sides.macros).toEqual(macros);
  });

  test.each<[KnobChoice, unknown]>([
    ["volume", { behaviorId: 18, param1: 0x0c00e9, param2: 0x0c00ea }],
    ["left-right", { behaviorId: 18, param1: 0x07004f, param2: 0x070050 }],
    ["page", { behaviorId: 18, param1: 0x07004b, param2: 0x07004e }],
    ["scroll", { behaviorId: 19, param1: 300, param2: 4294966996 }],
    ["macro", { behaviorId: 20, param1: 0, param2: 0 }],
    ["key-custom", undefined],
    ["legacy", undefined],
  ])("choosing %s writes %j", (choice, write) => {
    const sides = knobSides(undefined, ids);
    expect(chooseKnobAction(choice, sides, sides, ids).write).toEqual(write);
  });

  test("a chosen preset shows as the key pair with its two keys; without the pair the choice only switches the mode", () => {
    const before = knobSides({ behaviorId: 12, param1: 0, param2: 0 }, ids);
    const { sides } = chooseKnobAction("volume", before, before, ids);
    expect(choiceOfMode(sides.mode)).toBe("key-custom");
    expect(sides.keys).toEqual([0x0c00e9, 0x0c00ea]);
    expect(chooseKnobAction("volume", before, before, { scrollPair: 19 }).write).toBeUndefined();
    const custom = chooseKnobAction("key-custom", sides, before, ids);
    expect(custom.sides.keys).toEqual([A, A]);
  });
});

describe("sensitivity writes", () => {
  afterEach(() => vi.useRealTimers());

  test("moving 3 to 7 in small steps sends one write of 7, 300 ms after the last move", async () => {
    vi.useFakeTimers();
    const write = vi.fn(async () => true);
    const writes = new SensitivityWrites(write, () => {});
    for (const v of [4, 5, 6, 7]) {
      writes.schedule(2, v);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(write).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(199);
    expect(write).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(write.mock.calls).toEqual([[2, 7]]);
  });

  test("changes on two layers within the delay are both written; a refusal is reported", async () => {
    vi.useFakeTimers();
    const write = vi.fn(async (layer: number) => layer !== 4);
    const failed = vi.fn();
    const writes = new SensitivityWrites(write, failed);
    writes.schedule(1, 8);
    await vi.advanceTimersByTimeAsync(100);
    writes.schedule(4, 2);
    await vi.advanceTimersByTimeAsync(300);
    expect(write.mock.calls).toEqual([
      [1, 8],
      [4, 2],
    ]);
    expect(failed).toHaveBeenCalledTimes(1);
    writes.schedule(1, 9);
    writes.cancel();
    await vi.advanceTimersByTimeAsync(1000);
    expect(write).toHaveBeenCalledTimes(2);
  });

  test("the local list gets the value at the layer id, created when absent", () => {
    expect(withSensitivity(undefined, 2, 7)).toEqual([1, 1, 7]);
    const list = [3, 3, 3];
    expect(withSensitivity(list, 1, 5)).toEqual([3, 5, 3]);
    expect(list).toEqual([3, 3, 3]);
  });
});
