import { describe, expect, it } from "vitest";
import {
  CAPSULE_SHADOW,
  CAPSULE_THICKNESS,
  CAPSULE_LENGTH,
  MARGIN,
  constrainPlacement,
  dockPlacement,
  layoutFloating,
  monitorAt,
  snapPlacement,
  type CapsulePlacement,
  type MonitorArea,
} from "../../src/floating/placement/geometry";

const wide: MonitorArea = { area: { x: 0, y: 0, width: 1920, height: 1040 }, scale: 1 };
const at = (x: number, y: number, edge: string | null = null): CapsulePlacement => ({ x, y, edge });

describe("placement geometry", () => {
  it("starts from the window corner plus the margin and frames the capsule in 124 × 42", () => {
    const p = at(1772 + CAPSULE_SHADOW, 24 + CAPSULE_SHADOW);
    expect(p).toEqual(at(1776, 28));
    expect(layoutFloating(p, wide, false).frame).toEqual({ x: 1772, y: 24, width: 124, height: 42 });
    expect(layoutFloating(at(500, 300, "left"), wide, false).frame).toMatchObject({ width: 42, height: 124 });
  });

  it.each([
    ["12 from the left, 17 from the top", at(20, 25), "left"],
    ["40 and 41 away", at(48, 49), null],
    ["exactly the snap distance", at(40, 300), "left"],
    ["a left and top tie", at(30, 30), "left"],
    ["a right and bottom tie", at(1920 - CAPSULE_LENGTH - 30, 1040 - CAPSULE_THICKNESS - 30), "right"],
  ])("snaps a capsule dropped %s", (_case, p, edge) => {
    expect(snapPlacement(p, wide).edge).toBe(edge);
  });

  it("turns a capsule docked to another edge around its centre", () => {
    const docked = dockPlacement(at(500, 300), "left", wide);
    expect(docked.x).toBe(MARGIN);
    expect(docked.y).toBeCloseTo(300 + (CAPSULE_THICKNESS - CAPSULE_LENGTH) / 2, 10);
  });

  it("picks the earlier monitor on a tie and fails without monitors", () => {
    const b: MonitorArea = { area: { x: 1920, y: 0, width: 1920, height: 1040 }, scale: 1 };
    expect(monitorAt({ x: 1920, y: 500 }, [wide, b])).toBe(wide);
    expect(monitorAt({ x: 4000, y: 500 }, [wide, b])).toBe(b);
    expect(() => monitorAt({ x: 0, y: 0 }, [])).toThrow("No display work area available");
  });

  it("lays the card out beside the capsule", () => {
    const free = layoutFloating(at(500, 520 - CAPSULE_THICKNESS / 2), wide, true);
    expect(free.detailFrame!.y).toBeGreaterThan(free.frame.y); // equal room: below
    const bottom = layoutFloating(at(500, 0, "bottom"), wide, true);
    expect(bottom.detailFrame!.y).toBeLessThan(bottom.frame.y);
    const right = layoutFloating(at(0, 500, "right"), wide, true);
    expect(right.detailFrame!.x).toBeLessThan(right.frame.x);
    const narrow: MonitorArea = { area: { x: 0, y: 0, width: 300, height: 1040 }, scale: 1 };
    expect(layoutFloating(at(0, 500, "left"), narrow, true).detail!.width).toBeCloseTo(300 - 59.333333, 4);
    const short: MonitorArea = { area: { x: 0, y: 0, width: 1920, height: 60 }, scale: 1 };
    expect(layoutFloating(at(500, 0, "top"), short, true).detail!.height).toBe(1);
    expect(layoutFloating(at(500, 900), wide, true).detailFrame).toMatchObject({ width: 276, height: 276 });
  });
});

// A small seeded generator, so that a failing case can be replayed.
function random(seed: number) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

describe("placement property", () => {
  it("keeps the capsule and its card inside the work area for any monitor, scale, placement and edge", () => {
    const next = random(20240613);
    const edges = [null, "left", "right", "top", "bottom"];
    for (let run = 0; run < 2000; run++) {
      const scale = [1, 1.25, 1.5, 2][Math.floor(next() * 4)];
      const width = (CAPSULE_LENGTH + 2 * MARGIN) * scale + next() * 3000;
      const height = (CAPSULE_LENGTH + 2 * MARGIN) * scale + next() * 2000;
      const monitor: MonitorArea = {
        area: { x: (next() - 0.5) * 8000, y: (next() - 0.5) * 4000, width, height },
        scale,
      };
      const p = at((next() - 0.5) * 20000, (next() - 0.5) * 20000, edges[Math.floor(next() * 5)]);
      const inside = constrainPlacement(p, monitor);
      const a = monitor.area;
      const layout = layoutFloating(p, monitor, true);
      const c = { ...inside, width: layout.capsule.width * scale, height: layout.capsule.height * scale };
      const eps = 1e-6;
      const where = JSON.stringify({ run, monitor, p });
      expect(c.x, where).toBeGreaterThanOrEqual(a.x + MARGIN * scale - eps);
      expect(c.y, where).toBeGreaterThanOrEqual(a.y + MARGIN * scale - eps);
      expect(c.x + c.width, where).toBeLessThanOrEqual(a.x + a.width - MARGIN * scale + eps);
      expect(c.y + c.height, where).toBeLessThanOrEqual(a.y + a.height - MARGIN * scale + eps);
      const f = layout.frame;
      expect([f.x, f.y, f.width, f.height].every(Number.isInteger), where).toBe(true);
      expect(
        f.x <= c.x && f.y <= c.y && f.x + f.width >= c.x + c.width && f.y + f.height >= c.y + c.height,
        where,
      ).toBe(true);
      const k = layout.detailFrame!;
      const card = { x: k.x + layout.detail!.x * scale, y: k.y + layout.detail!.y * scale };
      expect(card.x, where).toBeGreaterThanOrEqual(a.x - eps);
      expect(card.y, where).toBeGreaterThanOrEqual(a.y - eps);
      expect(card.x + layout.detail!.width * scale, where).toBeLessThanOrEqual(a.x + a.width + eps);
      expect(card.y + layout.detail!.height * scale, where).toBeLessThanOrEqual(a.y + a.height + eps);
    }
  });
});
