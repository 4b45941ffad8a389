import { describe, expect, it } from "vitest";
import {
  DONUT_CIRCUMFERENCE,
  byMonthOf,
  colorOf,
  donutArcs,
  formatTokens,
  mergeTokenTotals,
  monthGrid,
  monthKey,
  monthTitle,
  shareList,
  totalOf,
} from "../../src/dashboard/tokens/tokenMath";

describe("formatTokens", () => {
  it.each([
    [undefined, "-"],
    [0, "0"],
    [9_999, "9,999"],
    [10_000, "10.0k"],
    [999_999, "1000.0k"],
    [1_000_000, "1.0M"],
    [25_500, "25.5k"],
    [-5, "-5"],
  ])("%s gives %s", (count, text) => {
    expect(formatTokens(count, "zh")).toBe(text);
    expect(formatTokens(count, "en")).toBe(text);
  });
});

describe("months", () => {
  const jan = new Date(2026, 0, 15);
  it.each([
    [0, "2026-01"],
    [-1, "2025-12"],
    [-13, "2024-12"],
    [11, "2026-12"],
    [12, "2027-01"],
  ])("offset %i from January 2026 is %s", (offset, key) => {
    expect(monthKey(offset, jan)).toBe(key);
  });

  it("January 2026 starts on a Thursday: four blank cells, 31 days keyed as the monitor writes them", () => {
    const grid = monthGrid(2026, 0);
    expect(grid.blanks).toBe(4);
    expect(grid.days).toHaveLength(31);
    expect(grid.days[0]).toEqual({ day: 1, key: "2026-01-01" });
    expect(grid.days[30].key).toBe("2026-01-31");
    expect(monthGrid(2028, 1).days).toHaveLength(29);
  });

  it("titles the month by language", () => {
    expect(monthTitle(2026, 0, "zh")).toBe("2026年1月");
    expect(monthTitle(2026, 11, "en")).toBe("December 2026");
  });

  it("sums days into months", () => {
    expect(
      byMonthOf({
        "2026-01-02": { codex: 5, claude: 1 },
        "2026-01-30": { codex: 7 },
        "2025-12-31": { trae: 3 },
      }),
    ).toEqual({ "2026-01": { codex: 12, claude: 1 }, "2025-12": { trae: 3 } });
    expect(byMonthOf(null)).toEqual({});
    expect(totalOf({ codex: 2, trae: 3 })).toBe(5);
    expect(totalOf(undefined)).toBe(0);
    expect(mergeTokenTotals({ codex: 1 }, { codex: 2, zcode: 4 })).toEqual({ codex: 3, zcode: 4 });
  });
});

describe("shares and the donut", () => {
  it("orders by total, largest first, ties in list order; rounded percentages", () => {
    const { shares, sum } = shareList({ trae: 100, codex: 100, claude: 300, qwen: 999, zcode: 0 });
    expect(sum).toBe(500);
    expect(shares.map((s) => [s.harness.id, s.percent])).toEqual([
      ["claude", "60%"],
      ["codex", "20%"],
      ["trae", "20%"],
    ]);
    expect(shareList({}).shares).toEqual([]);
  });

  it("arcs start at the end of the ones before, each as long as its share", () => {
    const { shares, sum } = shareList({ claude: 300, codex: 100, trae: 100 });
    const arcs = donutArcs(shares, sum);
    const c = DONUT_CIRCUMFERENCE;
    expect(arcs.map((a) => a.id)).toEqual(["claude", "codex", "trae"]);
    expect(arcs[0].dashoffset).toBeCloseTo(-0);
    expect(arcs[1].dashoffset).toBeCloseTo(-0.6 * c);
    expect(arcs[2].dashoffset).toBeCloseTo(-0.8 * c);
    const [first] = arcs[0].dasharray.split(" ").map(Number);
    expect(first).toBeCloseTo(0.6 * c);
    expect(arcs[0].color).toBe("#f59e0b");
  });

  it("colours by list position; unlisted ids take the last colour", () => {
    expect(colorOf("codex")).toBe("#3b82f6");
    expect(colorOf("deepseek")).toBe("#eab308");
    expect(colorOf("nobody")).toBe("#eab308");
  });
});
