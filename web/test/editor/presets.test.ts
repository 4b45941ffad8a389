import { describe, expect, test } from "vitest";
import { describePresetBinding, bindingText } from "../../src/editor/presets/describe";
import {
  loadImported,
  saveImported,
  withImported,
  IMPORTED_KEY,
  MAX_IMPORTED,
} from "../../src/editor/presets/imported";
import { OFFICIAL_PRESETS } from "../../src/editor/presets/official";
import { loadOfficialPresetsFromOss, presetFiles, MAX_INDEX_ENTRIES } from "../../src/editor/presets/remote";
import {
  isHarnessPreset,
  normalizeParam,
  presetHarnessId,
  validateLayerPreset,
  type LayerPreset,
} from "../../src/editor/presets/schema";
import {
  countedKeys,
  formatKeyCount,
  keyCountLabel,
  groupPresets,
  mergePresets,
  passesFilter,
  visibleTags,
} from "../../src/editor/rail/presetList";

const key = (keyPosition: number, extra: Record<string, unknown> = {}) => ({
  keyPosition,
  behavior: "kp",
  param1: 0x070004,
  ...extra,
});
const base = (extra: Record<string, unknown> = {}) => ({
  schema: 1,
  id: "p",
  name: " Name ",
  keys: [key(0)],
  ...extra,
});

describe("preset validation", () => {
  test.each([
    ["a plain preset", base(), true],
    ["schema as text", base({ schema: "1" }), false],
    ["an array", [base()], false],
    ["a blank name", base({ name: "  " }), false],
    ["no id", base({ id: 5 }), false],
    ["only preview-only keys", base({ keys: [{ keyPosition: 2, previewOnly: true, label: "切层" }] }), true],
    ["no keys and no sensor binding", base({ keys: [] }), false],
    ["only a sensor binding", base({ keys: [], sensorBindings: [{ sensorIndex: 0, behavior: "按键对" }] }), true],
    ["only unusable keys", base({ keys: [key(256), key(-1), key(1.5), key(3, { behavior: "k#p" }), "x"] }), false],
  ])("%s", (_, value, valid) => {
    expect(validateLayerPreset(value) !== null).toBe(valid);
  });

  test("fields are normalised into a fresh record", () => {
    const p = validateLayerPreset(
      base({
        keys: [
          key(0, { behavior: " Key Press ", param1: -5, param2: 1.9, label: "x".repeat(80), extra: 1 }),
          key(1, { behavior: "按键", param1: 5e9 }),
        ],
        tags: ["a", 7, "b".repeat(40)],
        icons: ["desktop", "tv", "mobile", "desktop"],
        platform: "tv",
        note: "  n  ",
        harness: "  ",
        sensor: 3,
        source: "evil",
        __proto__: { polluted: true },
      }),
      "shared",
    )!;
    expect(p.name).toBe("Name");
    expect(p.source).toBe("shared");
    expect(p.keys.map((k) => [k.behavior, k.param1, k.param2, k.label?.length])).toEqual([
      ["kp", 0, 1, 64],
      ["按键", 4294967295, 0, undefined],
    ]);
    expect(p.tags).toEqual(["a", "b".repeat(32)]);
    expect(p.icons).toEqual(["desktop", "mobile"]);
    expect(p).not.toHaveProperty("platform");
    expect(p).not.toHaveProperty("harness");
    expect(p).not.toHaveProperty("sensor");
    expect(p.note).toBe("n");
    expect(Object.keys(p.keys[0])).not.toContain("extra");
  });

  test("the first 128 entries are taken before filtering; a slot is written once, the last entry winning", () => {
    const many = Array.from({ length: 200 }, (_, i) => key(i % 100));
    // 128 entries cover positions 0..99 once; 2 and 4 are the layer-switch keys.
    expect(validateLayerPreset(base({ keys: many }))!.keys).toHaveLength(98);
    const twice = validateLayerPreset(
      base({
        keys: [key(0, { param1: 1 }), key(1), key(0, { param1: 2 })],
        sensorBindings: [
          { sensorIndex: 0, behavior: "kp", param1: 1 },
          { sensorIndex: 0, behavior: "kp", param1: 2 },
        ],
      }),
    )!;
    expect(twice.keys.map((k) => [k.keyPosition, k.param1])).toEqual([
      [1, 0x070004],
      [0, 2],
    ]);
    expect(twice.sensorBindings).toEqual([{ sensorIndex: 0, behavior: "kp", param1: 2, param2: 0 }]);
  });

  test("an outside preset never binds the layer-switch keys; it may show them", () => {
    const p = validateLayerPreset(base({ keys: [key(2), key(4, { previewOnly: true, behavior: "" }), key(5)] }))!;
    expect(p.keys.map((k) => [k.keyPosition, k.previewOnly])).toEqual([
      [4, true],
      [5, false],
    ]);
  });

  test("normalizeParam", () => {
    expect([-5, 1.9, 5000000000, NaN, "7", Infinity].map(normalizeParam)).toEqual([0, 1, 4294967295, 0, 0, 0]);
  });
});

describe("harness presets", () => {
  test.each<[Partial<LayerPreset>, boolean, string | undefined]>([
    [{ id: "harness-Qwen", tags: ["Harness"] }, true, "qwen"],
    [{ id: "harness-qwen" }, false, undefined],
    [{ id: "x", harness: " Claude " }, true, "claude"],
    [{ id: "harness-a-b", tags: [" harness "] }, true, undefined],
  ])("%j", (p, harness, id) => {
    const preset = { tags: [], ...p } as LayerPreset;
    expect(isHarnessPreset(preset)).toBe(harness);
    expect(presetHarnessId(preset)).toBe(id);
  });
});

describe("preset key texts", () => {
  test.each([
    [{ behavior: "kp", param1: 0x0c00e2 }, "zh", "静音"],
    [{ behavior: "kp", param1: 0x070004 }, "en", "Keyboard A"],
    [{ behavior: "kp", param1: 0x02070028 }, "zh", "kp"],
    [{ behavior: "tog", param1: 11 }, "zh", "切层开关 11"],
    [{ behavior: "momentary_layer", param1: 2 }, "en", "Momentary Layer 2"],
    [{ behavior: "user_macro", param1: 0 }, "zh", "用户宏 1"],
    [{ behavior: "mkp", param1: 1 }, "en", "Mouse Key Press"],
    [{ behavior: "td_camera" }, "zh", "td_camera"],
  ])("%j in %s", (k, lang, text) => {
    expect(describePresetBinding(k, lang)).toBe(text);
  });

  test("a label wins", () => {
    expect(bindingText({ behavior: "kp", param1: 0x070004, label: "上移" }, "en")).toBe("上移");
  });
});

describe("the built-in presets and the rail's lists", () => {
  test("ten built-ins in order; the first eight show the layer-switch keys only in the preview", () => {
    expect(OFFICIAL_PRESETS.map((p) => p.id)).toEqual([
      "music",
      "reading",
      "camera",
      "douyin",
      "chatgpt-ios",
      "video",
      "ppt",
      "music-2",
      "harness-codex",
      "harness-workbuddy",
    ]);
    for (const p of OFFICIAL_PRESETS.slice(0, 8))
      expect(p.keys.filter((k) => k.previewOnly).map((k) => k.keyPosition)).toEqual([2, 4]);
    expect(OFFICIAL_PRESETS.map(presetHarnessId).slice(8)).toEqual(["codex", "workbuddy"]);
    expect(OFFICIAL_PRESETS.find((p) => p.id === "harness-codex")!.keys[0].param1).toBe(0x03070007);
    expect(OFFICIAL_PRESETS.every((p) => validateLayerPreset(p)?.keys.length)).toBe(true);
  });

  test("merging replaces in place keeping the built-in name, appends new ids, then forces names", () => {
    const builtins = [OFFICIAL_PRESETS[0], OFFICIAL_PRESETS[1]];
    const merged = mergePresets(builtins, [
      { ...OFFICIAL_PRESETS[1], name: "New reading", tags: ["x"] },
      { ...OFFICIAL_PRESETS[8], id: "harness-zcode", name: "zcode" },
    ]);
    expect(merged.map((p) => [p.id, p.name])).toEqual([
      ["music", "网易云"],
      ["reading", "阅读"],
      ["harness-zcode", "智谱"],
    ]);
    expect(merged[1].tags).toEqual(["x"]);
  });

  test("a downloaded preset whose id names an Object member keeps its own name", () => {
    const merged = mergePresets([], [{ ...OFFICIAL_PRESETS[0], id: "toString", name: "Mine" }]);
    expect(merged.map((p) => [p.id, p.name])).toEqual([["toString", "Mine"]]);
  });

  test("the icon list wins over the platform when filtering; harness presets are grouped apart", () => {
    const p = { ...OFFICIAL_PRESETS[0], platform: "mobile", icons: ["desktop"] } as LayerPreset;
    expect(passesFilter(p, "mobile")).toBe(false);
    expect(passesFilter(p, "desktop")).toBe(true);
    expect(passesFilter(p, "all")).toBe(true);
    const { harness, others } = groupPresets(OFFICIAL_PRESETS);
    expect([harness.length, others.length]).toEqual([2, 8]);
  });

  test("a card counts keys without the layer-switch keys; the unit follows the number", () => {
    const seven = { ...OFFICIAL_PRESETS[0] };
    expect(countedKeys(seven)).toHaveLength(5);
    expect(keyCountLabel(5, "zh", "键")).toBe("五键");
    expect(keyCountLabel(5, "en", "keys")).toBe("5 keys");
    expect(keyCountLabel(11, "zh", "键")).toBe("11键");
    expect(formatKeyCount(11, "zh")).toBe("11");
    expect(visibleTags({ ...seven, tags: ["harness", "desktop", "mobile"] })).toEqual(["harness"]);
  });
});

describe("presets from the download host", () => {
  const fetchers = (index: unknown, files: Record<string, unknown>) => ({
    index: async () => JSON.stringify(index),
    file: async (name: string) => {
      if (!(name in files)) throw new Error("HTTP 404");
      return JSON.stringify(files[name]);
    },
  });

  test("the files of the index, and every shape it must not have", () => {
    expect(presetFiles(JSON.stringify({ presets: [{ id: "a" }, { id: "b", file: "dir/b-1.json" }] }))).toEqual([
      "a.json",
      "dir/b-1.json",
    ]);
    for (const [index, error] of [
      [{}, "empty index"],
      [{ presets: [] }, "empty index"],
      [{ presets: {} }, "bad index"],
      [[], "bad index"],
      [{ presets: [{}] }, "bad index entry"],
      [{ presets: [{ id: ["a"] }] }, "bad index entry"],
      [{ presets: [{ id: "a", file: 3 }] }, "bad index entry"],
      [{ presets: [{ id: "../x" }] }, "bad preset file"],
      [{ presets: [{ id: "a", file: "a?.json" }] }, "bad preset file"],
    ] as const) {
      expect(() => presetFiles(JSON.stringify(index)), JSON.stringify(index)).toThrow(error);
    }
    const many = { presets: Array.from({ length: 100 }, (_, i) => ({ id: `p${i}` })) };
    expect(presetFiles(JSON.stringify(many))).toHaveLength(MAX_INDEX_ENTRIES);
  });

  test("loads in index order; one bad file fails the whole load", async () => {
    const a = { schema: 1, id: "a", name: "A", keys: [key(0)] };
    const b = { schema: 1, id: "b", name: "B", keys: [key(1)] };
    const list = await loadOfficialPresetsFromOss(
      fetchers({ presets: [{ id: "b" }, { id: "a" }] }, { "a.json": a, "b.json": b }),
    );
    expect(list.map((p) => [p.id, p.source])).toEqual([
      ["b", "official"],
      ["a", "official"],
    ]);
    await expect(
      loadOfficialPresetsFromOss(fetchers({ presets: [{ id: "a" }, { id: "c" }] }, { "a.json": a })),
    ).rejects.toThrow("HTTP 404");
    await expect(
      loadOfficialPresetsFromOss(fetchers({ presets: [{ id: "a" }] }, { "a.json": { ...a, schema: 2 } })),
    ).rejects.toThrow("bad preset schema");
  });
});

describe("imported presets", () => {
  test("read entry by entry, newest first, the same id once, capped", () => {
    const store = new Map<string, string>();
    const storage = {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
    } as Storage;
    expect(loadImported(storage)).toEqual([]);
    store.set(IMPORTED_KEY, "not json");
    expect(loadImported(storage)).toEqual([]);
    store.set(IMPORTED_KEY, JSON.stringify([base({ id: "a" }), { schema: 2 }, base({ id: "b", source: "x" })]));
    expect(loadImported(storage).map((p) => [p.id, p.source])).toEqual([
      ["a", "shared"],
      ["b", "shared"],
    ]);
    let list = loadImported(storage);
    list = withImported(list, validateLayerPreset(base({ id: "b", name: "again" }))!);
    expect(list.map((p) => [p.id, p.name])).toEqual([
      ["b", "again"],
      ["a", "Name"],
    ]);
    for (let i = 0; i < 60; i++) list = withImported(list, validateLayerPreset(base({ id: `n${i}` }))!);
    saveImported(list, storage);
    expect(loadImported(storage)).toHaveLength(MAX_IMPORTED);
  });
});
