import { describe, expect, test } from "vitest";
import {
  COMMON_ORDER,
  buildKeyValueCatalog,
  labelForValue,
  optionInCategory,
  tileLabel,
} from "../../src/editor/keys/catalog";
import {
  KEY_TABLE_LIMIT,
  canAddValue,
  hidUsageFallback,
  hidUsageListAcceptable,
  keyTableTiles,
  tileState,
  valueAllowedByPages,
} from "../../src/editor/keyvalue/model";
import { APPLE_FN_VALUE, type KeyValue } from "../../src/editor/keys/keyValue";

const catalog = buildKeyValueCatalog(true);
const find = (id: string) => catalog.find((o) => o.optionId === id)!;

describe("key value catalogue", () => {
  test("starts with the common options in order, then kinds apple_fn, consumer, key by id", () => {
    expect(catalog.slice(0, 18).map((o) => o.optionId)).toEqual(COMMON_ORDER);
    expect(catalog.slice(0, 18).every((o) => o.common)).toBe(true);
    const rest = catalog.slice(18);
    expect(rest[0].optionId).toBe("apple_fn:1");
    expect(rest[1].kind).toBe("consumer");
    expect(rest.at(-1)!.optionId).toBe("key:231");
  });

  test.each([
    ["consumer:224", true],
    ["consumer:1", false],
    ["consumer:1300", false],
    ["consumer:4", false],
    ["key:3", false],
    ["key:4", true],
    ["key:231", true],
    ["key:165", false],
  ])("%s offered: %s", (id, offered) => {
    expect(catalog.some((o) => o.optionId === id)).toBe(offered);
  });

  test("Apple Fn only when asked for", () => {
    expect(buildKeyValueCatalog(false).some((o) => o.kind === "apple_fn")).toBe(false);
    expect(find("apple_fn:1")).toMatchObject({
      category: "modifiers",
      common: false,
      zh: "Apple Fn / 地球键",
      code: "APPLE_FN",
    });
  });

  test.each([
    ["key:4", "letters_numbers"],
    ["key:58", "function_keys"],
    ["key:105", "function_keys"],
    ["key:229", "modifiers"],
    ["key:42", "editing_navigation"],
    ["key:127", "media_volume"],
    ["key:102", "system_power"],
    ["key:100", "advanced"],
    ["consumer:205", "media_volume"],
    ["consumer:48", "system_power"],
    ["consumer:402", "browser_apps"],
    ["consumer:1280", "advanced"],
  ])("%s belongs to %s", (id, category) => {
    expect(find(id)?.category ?? "advanced").toBe(category);
  });

  test("options carry names, Chinese labels, codes, tile labels and search texts", () => {
    expect(find("key:42")).toMatchObject({ name: "BkSp", zh: "退格", code: "BACKSPACE", tileLabel: "退格" });
    expect(find("key:42").searchText).toBe("退格 bksp backspace 退格");
    expect(find("key:5").tileLabel).toBe("B");
    expect(find("key:39").tileLabel).toBe("0");
    expect(find("key:104").tileLabel).toBe("F13");
    expect(find("consumer:233").tileLabel).toBe("音量+");
    expect(find("consumer:402").tileLabel).toBe("计算器");
  });

  test.each([
    ["key:5", true, "B"],
    ["key:5", false, "B"],
    ["consumer:233", false, "C_VOLUME_UP"],
    ["key:44", true, "空格"],
    ["consumer:110", false, "3D Mode Select"],
  ])("tileLabel of %s (Chinese %s)", (id, chinese, label) => {
    expect(tileLabel(find(id), chinese)).toBe(label);
  });

  test.each<[KeyValue, boolean, string]>([
    [{ kind: "key", id: 42 }, true, "退格"],
    [{ kind: "key", id: 42 }, false, "BkSp"],
    [APPLE_FN_VALUE, false, "Apple Fn"],
    [{ kind: "consumer", id: 1 }, true, "消费类控制"],
    [{ kind: "consumer", id: 1 }, false, "Consumer Control"],
    [{ kind: "key", id: 0x1234 }, false, "0x1234"],
  ])("labelForValue(%j, %s)", (value, chinese, label) => {
    expect(labelForValue(value, catalog, chinese)).toBe(label);
  });

  test("common holds the common options only", () => {
    expect(catalog.filter((o) => optionInCategory(o, "common"))).toHaveLength(18);
  });
});

describe("key table", () => {
  test("a lower-case code search ranks that code first", () => {
    expect(keyTableTiles(catalog, "c_volume_up", "common").tiles[0].optionId).toBe("consumer:233");
    expect(keyTableTiles(catalog, "  Volume ", "common").tiles.length).toBeGreaterThan(3);
  });

  test("a wide search shows the first 120 and the refine hint", () => {
    const wide = keyTableTiles(catalog, "a", "common");
    expect(wide.tiles).toHaveLength(KEY_TABLE_LIMIT);
    expect(wide.capped).toBe(true);
    expect(keyTableTiles(catalog, "", "letters_numbers").capped).toBe(false);
    expect(keyTableTiles(catalog, "zzzz-nothing", "common").tiles).toEqual([]);
  });

  test("tiles: the active value is selected, a value of another slot disabled", () => {
    const values: KeyValue[] = [
      { kind: "key", id: 4 },
      { kind: "key", id: 5 },
    ];
    const ok = () => true;
    expect(tileState(find("key:4"), values, 0, false, ok)).toEqual({ selected: true, disabled: false });
    expect(tileState(find("key:5"), values, 0, false, ok)).toEqual({ selected: false, disabled: true });
    expect(tileState(find("key:6"), values, 0, false, ok)).toEqual({ selected: false, disabled: false });
    expect(tileState(find("key:4"), values, 2, true, ok)).toEqual({ selected: false, disabled: true });
    const refuse = (v: KeyValue[]) => v.every((x) => x.kind === "key");
    expect(tileState(find("consumer:233"), values, 1, false, refuse).disabled).toBe(true);
  });

  test("add button: hidden at the slot limit and while adding", () => {
    const one: KeyValue[] = [{ kind: "key", id: 4 }];
    const ok = () => true;
    expect(canAddValue(catalog, one, 1, false, ok)).toBe(false);
    expect(canAddValue(catalog, one, 4, false, ok)).toBe(true);
    expect(canAddValue(catalog, one, 4, true, ok)).toBe(false);
    expect(canAddValue(catalog, [...one, ...one, ...one, ...one], 4, false, ok)).toBe(false);
    expect(canAddValue(catalog, one, 4, false, (v) => v.length < 2)).toBe(false);
  });
});

describe("HID usage parameters", () => {
  const pages = [
    { id: 7, min: 4, max: 0x65 },
    { id: 12, max: 0x300 },
  ];
  test.each<[KeyValue, { id: number; min?: number; max?: number }[], boolean]>([
    [APPLE_FN_VALUE, pages, false],
    [{ kind: "key", id: 0xe7 }, [{ id: 7, max: 0x10 }], true],
    [{ kind: "key", id: 0x66 }, pages, false],
    [{ kind: "key", id: 3 }, pages, false],
    [{ kind: "key", id: 0x65 }, pages, true],
    [{ kind: "consumer", id: 0xe9 }, [{ id: 7 }], false],
    [{ kind: "consumer", id: 0x514 }, [{ id: 12, max: 0 }], true],
    [{ kind: "consumer", id: 0x514 }, [{ id: 12 }], true],
  ])("valueAllowedByPages(%j)", (value, p, allowed) => {
    expect(valueAllowedByPages(value, p)).toBe(allowed);
  });

  test("fallbacks: a modifier parameter shows left control, others A, then Play/Pause", () => {
    expect(hidUsageFallback("Hold modifier", pages)!.optionId).toBe("key:224");
    expect(hidUsageFallback("Tap key", pages)!.optionId).toBe("key:4");
    expect(hidUsageFallback("Key", [{ id: 12 }])!.optionId).toBe("consumer:205");
    expect(hidUsageFallback("修饰键", [{ id: 12 }])!.optionId).toBe("consumer:205");
    expect(hidUsageFallback("Key", [{ id: 9 }])).toBeUndefined();
  });

  test("a list of modifiers only, or a value beyond the max, makes no acceptable usage", () => {
    const LS: KeyValue = { kind: "key", id: 225 },
      LC: KeyValue = { kind: "key", id: 224 };
    expect(hidUsageListAcceptable([LS, LC], pages)).toBe(false);
    expect(hidUsageListAcceptable([LC, { kind: "key", id: 4 }], pages)).toBe(true);
    expect(hidUsageListAcceptable([{ kind: "key", id: 0x70 }], pages)).toBe(false);
  });
});
