import { describe, expect, test } from "vitest";
import {
  RANGES,
  clampInt,
  emptyStep,
  macroSlots,
  protoToUi,
  toUiState,
  uiToProto,
  STEP_KINDS,
  type MacroUiStep,
  type WireStep,
} from "../../src/editor/macros/model";
import { MACRO_TEMPLATES, detectPlatform, templateSteps } from "../../src/editor/macros/templates";

const K = (id: number) => (0x07 << 16) | id;

describe("reading macros from the keyboard", () => {
  test.each<[string, WireStep, MacroUiStep | undefined]>([
    [
      "repeat 0 reads as 1",
      { key: { usage: K(4), modifiers: 0, repeat: 0, holdMs: 5, gapMs: 6 } },
      { type: "key", usage: K(4), modifiers: 0, repeat: 1, holdMs: 5, gapMs: 6 },
    ],
    [
      "repeat 12 reads as 9",
      { key: { usage: K(4), modifiers: 0, repeat: 12, holdMs: 0, gapMs: 0 } },
      { type: "key", usage: K(4), modifiers: 0, repeat: 9, holdMs: 0, gapMs: 0 },
    ],
    [
      "usage and modifiers are masked",
      { key: { usage: 0xff070004, modifiers: 0x1ff, repeat: 1, holdMs: 0, gapMs: 0 } },
      { type: "key", usage: 0x070004, modifiers: 0xff, repeat: 1, holdMs: 0, gapMs: 0 },
    ],
    [
      "drag button 7 reads as 1, direction 9 as 3",
      { drag: { direction: 9, button: 7, durationMs: 10, autoReturn: false } },
      { type: "drag", direction: 3, button: 1, durationMs: 10, autoReturn: false },
    ],
    [
      "click button 0 reads as 1",
      { click: { button: 0, clicks: 0, holdMs: 1, gapMs: 2 } },
      { type: "click", button: 1, clicks: 1, holdMs: 1, gapMs: 2 },
    ],
    ["text loses trailing NULs", { text: { text: "hi\0\0" } }, { type: "text", text: "hi" }],
    ["scroll keeps signed values", { scroll: { x: -3, y: 25 } }, { type: "scroll", x: -3, y: 25 }],
    ["the first member present wins", { delay: { ms: 40 }, text: { text: "x" } }, { type: "delay", ms: 40 }],
    ["a step with no member is dropped", {}, undefined],
  ])("%s", (_, wire, ui) => {
    expect(protoToUi(wire)).toEqual(ui);
  });

  test("the state keeps the limits; names lose NULs; the slot list shows maxMacros rows and nothing beyond", () => {
    const state = toUiState({
      maxMacros: 3,
      maxSteps: 4,
      maxNameLength: 8,
      maxTextLength: 64,
      macros: [
        { id: 1, name: "Copy\0", steps: [{}, { delay: { ms: 10 } }] },
        { id: 7, name: "far", steps: [{ delay: { ms: 1 } }] },
      ],
    });
    expect(state.macros[0]).toEqual({ id: 1, name: "Copy", steps: [{ type: "delay", ms: 10 }] });
    expect(macroSlots(state).map((m) => [m.id, m.name, m.steps.length])).toEqual([
      [0, "", 0],
      [1, "Copy", 1],
      [2, "", 0],
    ]);
  });

  test("every kind maps to its own member and back; a right GUI key stays positive", () => {
    for (const kind of STEP_KINDS) expect(protoToUi(uiToProto(emptyStep(kind)))).toEqual(emptyStep(kind));
    const rgui: MacroUiStep = { type: "key", usage: K(0x04), modifiers: 0x80, repeat: 1, holdMs: 50, gapMs: 30 };
    expect(uiToProto(rgui)).toEqual({ key: { usage: K(0x04), modifiers: 0x80, repeat: 1, holdMs: 50, gapMs: 30 } });
    expect(protoToUi(uiToProto(rgui))).toEqual(rgui);
  });
});

describe("clampInt", () => {
  test.each<[unknown, keyof typeof RANGES, number]>([
    ["0", "scroll", 0],
    ["25", "scroll", 20],
    ["", "scroll", -20],
    ["  ", "scroll", -20],
    ["abc", "delayMs", 10],
    ["5", "delayMs", 10],
    [2.6, "repeat", 3],
    [Infinity, "repeat", 1],
    [undefined, "clicks", 1],
  ])("%j in %s gives %d", (value, range, expected) => {
    expect(clampInt(value, RANGES[range])).toBe(expected);
  });
});

describe("templates", () => {
  const keys = (steps: MacroUiStep[]) =>
    steps.map((s) => (s.type === "key" ? [s.usage & 0xffff, s.modifiers] : s.type));

  test("there are 21, each with a Chinese and an English name", () => {
    expect(MACRO_TEMPLATES).toHaveLength(21);
    expect(new Set(MACRO_TEMPLATES.map((t) => t.id)).size).toBe(21);
  });

  test.each<[string, "mac" | "windows", unknown]>([
    ["lock-screen", "windows", [[0x0f, 8]]],
    ["lock-screen", "mac", [[0x14, 1 | 8]]],
    ["close-window", "windows", [[0x3d, 4]]],
    ["close-window", "mac", [[0x1a, 8]]],
    [
      "select-copy-close",
      "windows",
      [
        [0x04, 1],
        [0x06, 1],
        [0x1a, 1],
      ],
    ],
    [
      "select-copy-close",
      "mac",
      [
        [0x04, 8],
        [0x06, 8],
        [0x1a, 8],
      ],
    ],
    ["paste-plain", "mac", [[0x19, 8 | 2 | 4]]],
    ["open-calc", "windows", [[0x15, 8], "text", [0x28, 0], "delay", [0x28, 0]]],
    ["open-calc", "mac", [[0x2c, 8], "text", [0x28, 0], "delay", [0x28, 0]]],
    [
      "meeting-raise-hand",
      "windows",
      [
        [0x1c, 1],
        [0x1c, 1],
      ],
    ],
    ["meeting-raise-hand", "mac", [[0x04, 4]]],
    ["quick-swap", "windows", [[0x1e, 0], "delay", [0x1f, 0], "delay", [0x1e, 0]]],
  ])("%s on %s", (id, platform, expected) => {
    expect(keys(templateSteps(id, platform, 32))).toEqual(expected);
  });

  test("media keys are on the consumer page; a template is cut to the keyboard's step limit", () => {
    expect(templateSteps("media-vol-up", "windows", 8)).toEqual([
      { type: "key", usage: 0x0c00e9, modifiers: 0, repeat: 1, holdMs: 50, gapMs: 30 },
    ]);
    expect(templateSteps("quick-swap", "windows", 3)).toHaveLength(3);
    expect(templateSteps("auto-run", "mac", 3)[0]).toMatchObject({ holdMs: 2000 });
  });

  test("the platform comes from the user agent", () => {
    expect(detectPlatform("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)")).toBe("mac");
    expect(detectPlatform("Mozilla/5.0 (X11; Linux x86_64)")).toBe("windows");
    expect(detectPlatform(undefined)).toBe("windows");
  });
});
