import { describe, expect, test } from "vitest";
import { FALLBACK_PHYSICAL_LAYOUT } from "../../src/editor/keyboard/caps";
import { hostKeyEventLabel, hostKeyLabel, visualKeyIndex } from "../../src/editor/keyboard/keyLabels";

const press = (
  code: string,
  mods: Partial<Record<"ctrlKey" | "altKey" | "shiftKey" | "metaKey", boolean>> = {},
  key = "",
) => ({ code, key, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });

describe("host key labels", () => {
  test.each([
    [press("KeyA", { ctrlKey: true }), "CTRL + A"],
    [press("ControlRight", { ctrlKey: true }), "右 CTRL"],
    [press("ShiftLeft", { shiftKey: true }), "SHIFTLEFT"],
    [press("MetaLeft", { metaKey: true }), "左 WIN"],
    [press("F5"), "F5"],
    [press("Digit7", { altKey: true, shiftKey: true }), "ALT + SHIFT + 7"],
    [press("ArrowUp", { metaKey: true }), "WIN + ↑"],
    [press("", {}, "Unidentified"), "UNIDENTIFIED"],
  ])("%j → %s", (event, label) => {
    expect(hostKeyEventLabel(event)).toBe(label);
  });

  test("the table and the fallbacks", () => {
    expect(["Enter", "Escape", "Backspace", "Space", "ArrowLeft", "ControlLeft"].map(hostKeyLabel)).toEqual([
      "ENTER",
      "ESC",
      "BACKSPACE",
      "SPACE",
      "←",
      "左 CTRL",
    ]);
    expect(hostKeyLabel("Numpad1")).toBe("NUMPAD1");
  });
});

describe("key numbers in reading order", () => {
  test("top row first, left to right, without the layer-switch keys", () => {
    const keys = FALLBACK_PHYSICAL_LAYOUT.keys;
    // Top row: positions 1, 3, 5, 6; bottom row: 0 (2 and 4 are the layer-switch keys).
    expect([1, 3, 5, 6, 0].map((p) => visualKeyIndex(keys, p))).toEqual([1, 2, 3, 4, 5]);
    expect(visualKeyIndex(keys, 2)).toBe(3);
    expect(visualKeyIndex(keys, 40)).toBe(41);
  });
});
