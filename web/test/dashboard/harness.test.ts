import { describe, expect, it } from "vitest";
import {
  asHarnessMode,
  buildLayerHarnessMap,
  harnessLabel,
  harnessLayerName,
  isHarnessId,
  isMonitorHarnessId,
  presetHarnessId,
  type LayerRef,
} from "../../src/dashboard/harness";

const layer = (id: number, name = ""): LayerRef => ({ id, name });

describe("buildLayerHarnessMap", () => {
  const cases: Array<[string, LayerRef[] | undefined, object[], Record<string, string>]> = [
    ["no layers", [], [{ id: "x", name: "Focus", harness: "trae" }], {}],
    ["absent layers", undefined, [], {}],
    [
      "layers 1 and 2 are fixed whatever their names",
      [layer(1, "Claude"), layer(2)],
      [],
      { "1": "codex", "2": "workbuddy" },
    ],
    [
      "synonyms after trimming and lower-casing",
      [
        layer(3, "  Claude Code "),
        layer(4, "DeepSeek Harness"),
        layer(5, "Trae Agent"),
        layer(6, "Work Buddy"),
        layer(7, "智谱"),
      ],
      [],
      { "3": "claude", "4": "deepseek", "5": "trae", "6": "workbuddy", "7": "zcode" },
    ],
    ["a harness id above layer 2", [layer(5, "Codex"), layer(8, "ZCODE")], [], { "5": "codex", "8": "zcode" }],
    ["qwen is never monitored", [layer(3, "千问"), layer(4, "qwen")], [], {}],
    [
      "layer 0, 16 and fractional ids are skipped",
      [layer(0, "Claude"), layer(16, "Claude"), layer(2.5, "Claude")],
      [],
      {},
    ],
    [
      "names of Object.prototype map nothing",
      [layer(3, "constructor"), layer(4, "__proto__"), layer(5, "toString")],
      [],
      {},
    ],
    ["a preset's name", [layer(6, "Focus")], [{ id: "p", name: " focus ", harness: "trae" }], { "6": "trae" }],
    [
      "the later of two presets with one name",
      [layer(6, "Focus")],
      [
        { id: "a", name: "Focus", harness: "claude" },
        { id: "b", name: "Focus", harness: "zcode" },
      ],
      { "6": "zcode" },
    ],
    [
      "presets of qwen or without a harness are ignored",
      [layer(6, "Focus"), layer(7, "Plain")],
      [
        { id: "a", name: "Focus", harness: "qwen" },
        { id: "b", name: "Plain" },
      ],
      {},
    ],
    [
      "a tagged preset's id",
      [layer(9, "Night")],
      [{ id: "harness-Claude", name: "Night", tags: [" Harness "] }],
      { "9": "claude" },
    ],
    ["an unnamed layer", [layer(3)], [], {}],
  ];
  it.each(cases)("%s", (_name, layers, presets, expected) => {
    expect(buildLayerHarnessMap(layers, presets)).toEqual(expected);
  });
});

describe("presetHarnessId", () => {
  it.each([
    [{ harness: " DeepSeek " }, "deepseek"],
    [{ id: "harness-Qwen", tags: ["Harness"] }, "qwen"],
    [{ id: "harness-qwen" }, undefined],
    [{ id: "harness-", tags: ["harness"] }, undefined],
    [{ id: "harness-a-b", tags: ["harness"] }, undefined],
    [{ harness: "  ", id: "HARNESS-Trae", tags: ["harness"] }, "trae"],
  ])("%j gives %s", (preset, expected) => {
    expect(presetHarnessId(preset)).toBe(expected);
  });
});

describe("harness helpers", () => {
  it("labels, layer names and ids", () => {
    expect(harnessLabel("workbuddy")).toBe("Work Buddy");
    expect(harnessLabel("foo")).toBe("foo");
    expect(harnessLabel("")).toBe("");
    expect(harnessLabel(undefined)).toBe("");
    expect(harnessLayerName("workbuddy")).toBe("WorkBuddy");
    expect(harnessLayerName("qwen")).toBe("千问");
    expect(isMonitorHarnessId("qwen")).toBe(false);
    expect(isMonitorHarnessId("Codex")).toBe(false);
    expect(isHarnessId("qwen")).toBe(true);
  });

  it.each([
    ["qwen", "codex"],
    [undefined, "codex"],
    ["off", "off"],
    ["auto", "auto"],
    ["AUTO", "codex"],
  ])("asHarnessMode(%s) is %s", (value, mode) => {
    expect(asHarnessMode(value)).toBe(mode);
  });
});
