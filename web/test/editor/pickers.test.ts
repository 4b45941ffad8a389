import { describe, expect, test } from "vitest";
import {
  normalizeBehaviorLookupKey,
  parameterName,
  toBehaviorLabel,
  toBehaviorNode,
  BEHAVIOR_NAME_ZH,
  PARAMETER_NAME_ZH,
  STANDARD_BEHAVIOR_ALIASES,
  BEHAVIOR_NODE_TO_LABEL,
  BEHAVIOR_LABEL_TO_NODE,
} from "../../src/editor/behaviors/names";
import { validateBinding, validateValue } from "../../src/editor/behaviors/validate";
import { paletteItems, paletteTiles } from "../../src/editor/behaviors/palette";
import type { BehaviorDetails, ParameterSet } from "../../src/editor/types";

const layerIds = [0, 1, 2];
const hid = { name: "Key", hidUsage: { keyboardMax: 0xff, consumerMax: 0xfff } };
const toLayer: ParameterSet[] = [{ param1: [{ name: "Layer", layerId: true }], param2: [] }];
const modTap: ParameterSet[] = [{ param1: [{ ...hid, name: "Hold modifier" }], param2: [{ ...hid, name: "Tap key" }] }];
const ranged: ParameterSet[] = [{ param1: [{ name: "Brightness", range: { min: 1, max: 5 } }], param2: [] }];
const constants: ParameterSet[] = [
  {
    param1: [
      { name: "Next Profile", constant: 1 },
      { name: "Previous Profile", constant: 2 },
    ],
    param2: [],
  },
  { param1: [{ name: "Select Profile", constant: 3 }], param2: [{ name: "Profile", range: { min: 0, max: 4 } }] },
];

describe("binding validation", () => {
  test.each<[string, ParameterSet[], number | undefined, number | undefined, boolean]>([
    ["To Layer with the main layer", toLayer, 0, 0, true],
    ["To Layer with a missing layer", toLayer, 7, 0, false],
    ["Mod-Tap with nothing picked", modTap, 0, 0, false],
    ["Mod-Tap with a hold modifier only", modTap, 0x000700e1, 0, false],
    ["Mod-Tap complete", modTap, 0x000700e1, 0x00070004, true],
    ["Mod-Tap with bit 31 set", modTap, 0x800700e1, 0x00070004, true],
    ["a range within", ranged, 5, 0, true],
    ["a range beyond", ranged, 6, 0, false],
    ["no parameters with 0", [], 0, 0, true],
    ["no parameters with a value", [], 3, 0, false],
    ["nil with 0", [{ param1: [{ name: "", nil: true }], param2: [] }], 0, 0, true],
    ["a constant of the first set", constants, 2, 0, true],
    ["a constant of the second set with its profile", constants, 3, 4, true],
    ["a constant of the second set with a bad profile", constants, 3, 5, false],
    ["a constant nobody lists", constants, 9, 0, false],
  ])("%s", (_name, metadata, p1, p2, valid) => {
    expect(validateBinding(metadata, layerIds, p1, p2)).toBe(valid);
  });

  test("an absent value is valid only without descriptions or with nil first", () => {
    expect(validateValue(layerIds, undefined, [])).toBe(true);
    expect(validateValue(layerIds, undefined, [{ name: "", nil: true }])).toBe(true);
    expect(validateValue(layerIds, undefined, [hid])).toBe(false);
  });
});

describe("behaviour names", () => {
  test.each([
    [" Key Press ", "kp"],
    ["Grave/Escape", "grv_esc"],
    ["momentary_layer", "mo"],
    ["按键对", "enc_key_pair"],
    ["一个没有列出的名字", "一个没有列出的名字"],
    ["", ""],
    ["Output-Selection", "out"],
    ["User Macro", "user_macro"],
  ])("toBehaviorNode(%j) is %j", (name, node) => {
    expect(toBehaviorNode(name)).toBe(node);
  });

  test.each([
    ["momentary_layer", "临时层"],
    ["kp", "按键"],
    ["unknown thing", "unknown thing"],
    ["Sticky Key", "粘滞键"],
  ])("toBehaviorLabel(%j) is %j", (name, label) => expect(toBehaviorLabel(name)).toBe(label));

  test.each(["toString", "__proto__", "valueOf", "hasOwnProperty", "constructor"])(
    "%s is a name like any other: node, label and parameter name are the name itself",
    (name) => {
      expect(toBehaviorNode(name)).toBe(name);
      expect(toBehaviorLabel(name)).toBe(name);
      expect(parameterName(name, true)).toBe(name);
    },
  );

  test("normalisation drops blanks, underscores, dashes, dots and slashes", () => {
    expect(normalizeBehaviorLookupKey("  Mod-Tap._/ x ")).toBe("modtapx");
  });

  test("tables have their full sizes", () => {
    expect(Object.keys(BEHAVIOR_NAME_ZH)).toHaveLength(79);
    expect(new Set(Object.values(BEHAVIOR_NAME_ZH)).size).toBe(47);
    expect(Object.keys(PARAMETER_NAME_ZH)).toHaveLength(41);
    expect(new Set(Object.values(STANDARD_BEHAVIOR_ALIASES)).size).toBe(24);
    expect(Object.keys(BEHAVIOR_LABEL_TO_NODE)).toHaveLength(29);
    expect(Object.keys(BEHAVIOR_NODE_TO_LABEL)).toHaveLength(41);
  });
});

describe("behaviour palette", () => {
  const b = (id: number, displayName: string, identifier: string): BehaviorDetails => ({
    id,
    displayName,
    identifier,
    metadata: [],
  });
  const map = new Map(
    [
      b(1, "Key Press", "kp"),
      b(2, "Transparent", "trans"),
      b(3, "None", "none"),
      b(4, "按键对", "enc_key_pair"),
      b(5, "Mod-Tap", "mt"),
      b(6, "To Layer", "to"),
      b(7, "Rainbow", "Custom_Thing"),
    ].map((x) => [x.id, x]),
  );

  test("leaves out knob behaviours and puts each in its category", () => {
    const items = paletteItems(map, true);
    expect(items.find((i) => i.identifier.startsWith("enc_"))).toBeUndefined();
    const cat = Object.fromEntries(items.map((i) => [i.identifier, i.category]));
    expect(cat).toMatchObject({
      kp: "keys",
      trans: "custom",
      none: "custom",
      mt: "keys",
      to: "layers",
      custom_thing: "custom",
    });
    expect(
      paletteTiles(items, "", "common")
        .map((i) => i.identifier)
        .sort(),
    ).toEqual(["kp", "none", "to", "trans"]);
  });

  test("long firmware identifiers are listed under their node names", () => {
    const long = new Map(
      [b(1, "Key Press", "key_press"), b(2, "Momentary Layer", "momentary_layer"), b(3, "蓝牙", "bluetooth")].map(
        (x) => [x.id, x],
      ),
    );
    const items = paletteItems(long, true);
    expect(Object.fromEntries(items.map((i) => [i.identifier, [i.category, i.common]]))).toEqual({
      key_press: ["keys", true],
      momentary_layer: ["layers", true],
      bluetooth: ["wireless_output", true],
    });
  });

  test("searches Chinese names in both languages", () => {
    const items = paletteItems(map, false);
    expect(items.find((i) => i.id === 1)!.zh).toBeUndefined();
    expect(paletteTiles(items, " 按键 ", "common").map((i) => i.id)).toContain(1);
    expect(paletteTiles(items, "MT", "common").map((i) => i.id)).toEqual([5]);
  });
});
