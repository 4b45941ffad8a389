import { describe, expect, test } from "vitest";
import { layerNameCells, truncateLayerNameToBytes, utf8ByteLength } from "../../src/editor/layers/layerNames";
import {
  readLayerIcons,
  writeLayerIcons,
  LAYER_ICONS_KEY,
  LEGACY_LAYER_ICONS_KEY,
} from "../../src/editor/layers/layerIcons";
import { dragTargetIndex } from "../../src/editor/layers/dragTarget";
import { dragRowStyle, rowShift } from "../../src/editor/layers/rowMotion";
import {
  FALLBACK_PHYSICAL_LAYOUT,
  autoZoom,
  buildCaps,
  deserializeLayoutZoom,
  knobPositions,
  scalePosition,
} from "../../src/editor/keyboard/caps";
import { makeLayer } from "./support/fakeKeyboard";
import { capNameSegments } from "../../src/editor/keyboard/CapName";

describe("layer names", () => {
  test.each([
    ["五个汉字呀", 10, "五个汉"],
    ["五个汉字呀", 15, "五个汉字呀"],
    ["anything", 0, ""],
    ["ab cd", 3, "ab"],
    ["a😀b", 4, "a"],
    ["a😀b", 5, "a😀"],
  ])("truncate %j to %i bytes", (name, limit, out) => {
    expect(truncateLayerNameToBytes(name, limit)).toBe(out);
  });

  test("cells and bytes", () => {
    expect(layerNameCells("中文ABCDEF")).toBe(10);
    expect(layerNameCells("한글")).toBe(4);
    expect(utf8ByteLength("五个汉字呀")).toBe(15);
  });
});

describe("layer icons", () => {
  test("v2 entries by serial and id; the name-keyed legacy entry is the fallback; bad JSON reads as empty", () => {
    localStorage.clear();
    writeLayerIcons(localStorage, null, 3, ["desktop"]);
    expect(readLayerIcons(localStorage, null, { id: 3, name: "Codex" })).toEqual(["desktop"]);
    expect(readLayerIcons(localStorage, "abcd", { id: 3, name: "Codex" })).toBeUndefined();
    localStorage.setItem(LEGACY_LAYER_ICONS_KEY, JSON.stringify({ Codex: ["mobile"] }));
    expect(readLayerIcons(localStorage, "abcd", { id: 3, name: "Codex" })).toEqual(["mobile"]);
    writeLayerIcons(localStorage, "abcd", 3, []);
    expect(readLayerIcons(localStorage, "abcd", { id: 3, name: "Codex" })).toEqual([]);
    localStorage.setItem(LAYER_ICONS_KEY, "{not json");
    expect(readLayerIcons(localStorage, "abcd", { id: 3, name: "Other" })).toBeUndefined();
    expect(JSON.parse(localStorage.getItem(LEGACY_LAYER_ICONS_KEY)!)).toEqual({ Codex: ["mobile"] });
  });
});

describe("drag target", () => {
  const middles = [20, 60, 100, 140];
  test.each([
    [-50, 3, 1],
    [70, 3, 2],
    [500, 1, 3],
    [10, 2, 1],
    [110, 1, 2],
  ])("pointer %i dragging row %i lands on %i", (y, source, target) => {
    expect(dragTargetIndex(y, middles, source)).toBe(target);
  });
});

describe("key caps", () => {
  test("the fallback layout draws positions 0, 1, 3, 5 and 6", () => {
    const caps = buildCaps(FALLBACK_PHYSICAL_LAYOUT, makeLayer(0, 7), [0]);
    expect(caps.map((c) => c.position)).toEqual([0, 1, 3, 5, 6]);
    expect(caps[0]).toMatchObject({ knob: true, x: 0, y: 1, width: 1, height: 1 });
  });

  test("keys beyond the layer's bindings are blank caps", () => {
    const caps = buildCaps(FALLBACK_PHYSICAL_LAYOUT, makeLayer(1, 3), []);
    expect(caps.map((c) => c.position)).toEqual([0, 1, undefined, undefined, undefined]);
  });

  test("caps show key names only", () => {
    const layer = {
      ...makeLayer(1, 7),
      keyNames: [
        { keyPosition: 1, name: "上移" },
        { keyPosition: 3, name: "" },
      ],
    };
    expect(buildCaps(FALLBACK_PHYSICAL_LAYOUT, layer, []).map((c) => c.name)).toEqual([
      undefined,
      "上移",
      undefined,
      undefined,
      undefined,
    ]);
  });

  test("knob positions", () => {
    expect(knobPositions({ sensorPositions: [], sensorCount: 1 })).toEqual([0]);
    expect(knobPositions({ sensorPositions: [6], sensorCount: 1 })).toEqual([6]);
    expect(knobPositions({ sensorPositions: [], sensorCount: 0 })).toEqual([]);
  });

  test.each([
    ["1.5", 1.5],
    ["abc", "auto"],
    ["0", "auto"],
    ["", "auto"],
    [null, "auto"],
    ["auto", "auto"],
    ["2", 2],
  ])("zoom %j reads %j", (text, zoom) => expect(deserializeLayoutZoom(text)).toBe(zoom));

  test("a rotated cap turns around the layout's point, given relative to the cap", () => {
    expect(scalePosition({ x: 1, y: 2, width: 1, height: 1, r: 15, rx: 2, ry: 2.5 }, 48)).toEqual({
      left: 48,
      top: 96,
      width: 46,
      height: 46,
      transform: "rotate(15deg)",
      transformOrigin: "48px 24px",
    });
    expect(scalePosition({ x: 0, y: 0, width: 2, height: 1, r: 0, rx: 0, ry: 0 }, 48)).toEqual({
      left: 0,
      top: 0,
      width: 94,
      height: 46,
    });
  });

  test("auto zoom fits the layout with a margin of 5 % of the smaller window side", () => {
    expect(
      autoZoom({ width: 600, height: 400 }, { width: 200, height: 100 }, { width: 1000, height: 1000 }),
    ).toBeCloseTo(2);
  });
});

describe("layer rows during a drag", () => {
  test("rows between source and target slide one pitch; the dragged row follows the pointer lifted", () => {
    const drag = { source: 1, target: 3, startY: 0, dy: 85, pitch: 40, middles: [], order: "", released: false };
    expect([0, 1, 2, 3, 4].map((i) => rowShift(i, drag))).toEqual([0, 0, -40, -40, 0]);
    expect([0, 1, 2, 3].map((i) => rowShift(i, { ...drag, source: 3, target: 1 }))).toEqual([0, 40, 40, 0]);
    expect(dragRowStyle(1, drag, false)).toMatchObject({ transform: "translateY(81px) scale(1.04)", opacity: 0.65 });
    expect(dragRowStyle(2, drag, false)).toMatchObject({ transform: "translateY(-40px)" });
    expect(dragRowStyle(2, null, false)).toBeUndefined();
  });
});

describe("where a key name on its cap may break", () => {
  test.each<[string, string[]]>([
    ["TestName", ["Test", "Name"]],
    ["Test Name", ["Test Name"]],
    ["Ctrl+Alt", ["Ctrl+", "Alt"]],
    ["my_key", ["my_", "key"]],
    ["iPhone", ["iPhone"]],
    ["URL", ["URL"]],
    ["C++", ["C++"]],
    ["-x", ["-x"]],
    ["五个汉字呀", ["五个汉字呀"]],
  ])("%j → %j", (name, segments) => {
    expect(capNameSegments(name)).toEqual(segments);
  });
});
