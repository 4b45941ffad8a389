import { describe, expect, test } from "vitest";
import { SHARE_CODE_PREFIX, decodeShareCode, encodeShareCode } from "../../src/editor/share/shareCode";
import { bindingsToPresetKeys, sensorBindingsToPreset } from "../../src/editor/share/layerToPreset";
import { layerShareCode } from "../../src/editor/share/exportLayer";
import type { LayerPreset } from "../../src/editor/presets/schema";
import type { BehaviorMap, Layer } from "../../src/editor/types";
import { SHARED_LAYER } from "./support/sharedPreset";

const code = (share: unknown) => SHARE_CODE_PREFIX + Buffer.from(JSON.stringify(share), "utf8").toString("base64url");

const preset: LayerPreset = { ...SHARED_LAYER, platform: "desktop", icons: ["desktop", "mobile"] };

describe("share codes", () => {
  test("a round trip keeps keys, CJK labels, sensor bindings, sensor text, platform and icons, with a fresh shared id", () => {
    const text = encodeShareCode(preset);
    expect(text.startsWith("DVL1-")).toBe(true);
    expect(text).not.toMatch(/[+/=]/);
    const decoded = decodeShareCode(text);
    if (!decoded.ok) throw new Error(decoded.error);
    const { id, source, ...rest } = decoded.preset;
    expect(id).toMatch(/^shared-\d+$/);
    expect(source).toBe("shared");
    expect(rest).toEqual({
      schema: 1,
      name: preset.name,
      keys: preset.keys,
      sensorBindings: preset.sensorBindings,
      sensor: "knob",
      platform: "desktop",
      icons: ["desktop", "mobile"],
    });
    expect([decoded.acceptedKeys, decoded.droppedKeys]).toEqual([2, 0]);
  });

  test("spaces and line breaks inside a code are accepted", () => {
    const text = encodeShareCode(preset);
    const broken = `  ${text.slice(0, 10)}\n ${text.slice(10, 30)}\t${text.slice(30)}\n`;
    expect(decodeShareCode(broken).ok).toBe(true);
  });

  test.each([
    ["no prefix", "DVL2-abc", "prefix"],
    ["too long, before any decoding", "DVL1-" + "!".repeat(19996), "too-large"],
    ["schema 2", code({ s: 2, n: "a", k: [[0, "kp", 4, 0]] }), "shape"],
    ["an empty name", code({ s: 1, n: "", k: [[0, "kp", 4, 0]] }), "shape"],
    ["no key array", code({ s: 1, n: "a" }), "shape"],
    ["not an object", code([1, 2]), "shape"],
    [
      "only unusable keys",
      code({ s: 1, n: "a", k: [[256, "kp", 0, 0], [-1, "kp"], [1.5, "kp"], [3, "k#p"], "x"] }),
      "empty",
    ],
    ["broken base64", "DVL1-@@@", "decode"],
    ["broken JSON", SHARE_CODE_PREFIX + Buffer.from("{nope").toString("base64url"), "decode"],
  ])("%s gives %s", (_, text, error) => {
    expect(decodeShareCode(text)).toEqual({ ok: false, error });
  });

  test("at most the first 128 keys are read; the rest and the unusable ones count as dropped", () => {
    const keys = Array.from({ length: 130 }, (_, i) => [i, "kp", 0x070004, 0]);
    const decoded = decodeShareCode(code({ s: 1, n: "many", k: keys }));
    if (!decoded.ok) throw new Error(decoded.error);
    // 128 read, of which the layer-switch positions 2 and 4 are not taken.
    expect([decoded.acceptedKeys, decoded.droppedKeys]).toEqual([126, 4]);
    const odd = decodeShareCode(
      code({
        s: 1,
        n: "odd",
        k: [
          [0, "kp", 4, 0],
          [256, "kp", 0, 0],
          [1.5, "kp", 0, 0],
          [3, "a#b", 0, 0],
        ],
      }),
    );
    expect(odd.ok && [odd.acceptedKeys, odd.droppedKeys]).toEqual([1, 3]);
  });

  test("two imports in the same millisecond get different ids", () => {
    const text = encodeShareCode(preset);
    const a = decodeShareCode(text, () => 1000);
    const b = decodeShareCode(text, () => 1000);
    expect(a.ok && b.ok && a.preset.id !== b.preset.id).toBe(true);
  });

  test("a preview-only key without a behaviour does not survive a code", () => {
    const withPreview: LayerPreset = {
      ...preset,
      keys: [...preset.keys, { keyPosition: 4, behavior: "", label: "切层", previewOnly: true }],
    };
    const decoded = decodeShareCode(encodeShareCode(withPreview));
    expect(decoded.ok && decoded.preset.keys.map((k) => k.keyPosition)).toEqual([0, 6]);
  });

  test.each(["toString", "__proto__", "valueOf", "hasOwnProperty"])(
    "a key whose behaviour is named %s is refused; a code of only such keys with the share-code error",
    (name) => {
      expect(decodeShareCode(code({ s: 1, n: "L", k: [[0, name, 4, 0]] }))).toEqual({ ok: false, error: "empty" });
      const decoded = decodeShareCode(
        code({
          s: 1,
          n: "L",
          k: [
            [0, name, 4, 0],
            [1, "kp", 4, 0],
          ],
          z: [[0, name, 0, 0]],
        }),
      );
      expect(decoded.ok && decoded.preset.keys.map((k) => k.behavior)).toEqual(["kp"]);
      expect(decoded.ok && decoded.droppedKeys).toBe(1);
      expect(decoded.ok && decoded.preset.sensorBindings).toBeUndefined();
    },
  );
});

describe("a layer as a share code", () => {
  const behaviors: BehaviorMap = new Map([
    [1, { id: 1, displayName: "Key Press", identifier: "key_press", metadata: [] }],
    [9, { id: 9, displayName: "按键对", identifier: "", metadata: [] }],
  ]);
  const nodeName = (id: number) =>
    id === 0 ? undefined : ({ 1: "kp", 9: "enc_key_pair" } as Record<number, string>)[id];
  const layer: Layer = {
    id: 7,
    name: "",
    deviceIcon: 1,
    bindings: [0, 1, 2, 3, 4, 5].map((i) => ({
      behaviorId: i === 3 ? 0 : i === 5 ? 42 : 1,
      param1: 0x070004 + i,
      param2: 0,
    })),
    keyNames: [
      { keyPosition: 1, name: " 上 " },
      { keyPosition: 2, name: "切层" },
    ],
    sensorBindings: [
      { behaviorId: 9, param1: 1, param2: 2 },
      { behaviorId: 0, param1: 0, param2: 0 },
    ],
  };

  test("leaves out the layer-switch keys, id 0 and behaviours the device does not list; keeps trimmed names", () => {
    expect(bindingsToPresetKeys(layer.bindings, nodeName, layer.keyNames)).toEqual([
      { keyPosition: 0, behavior: "kp", param1: 0x070004, param2: 0, previewOnly: false },
      { keyPosition: 1, behavior: "kp", param1: 0x070005, param2: 0, label: "上", previewOnly: false },
    ]);
    expect(sensorBindingsToPreset(layer.sensorBindings!, nodeName)).toEqual([
      { sensorIndex: 0, behavior: "enc_key_pair", param1: 1, param2: 2 },
    ]);
  });

  test("an unnamed layer is called Layer; an empty layer has no code", () => {
    const shared = layerShareCode(layer, behaviors, ["mobile"])!;
    const decoded = decodeShareCode(shared.code);
    expect(
      decoded.ok && [
        decoded.preset.name,
        decoded.preset.platform,
        decoded.preset.icons,
        decoded.preset.sensorBindings?.[0].behavior,
      ],
    ).toEqual(["Layer", "mobile", ["mobile"], "enc_key_pair"]);
    expect(shared.tooLong).toBe(false);
    expect(
      layerShareCode(
        { ...layer, bindings: [{ behaviorId: 0, param1: 0, param2: 0 }], sensorBindings: [] },
        behaviors,
        [],
      ),
    ).toBeUndefined();
  });
});
