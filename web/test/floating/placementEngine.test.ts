import { describe, expect, it, vi } from "vitest";
import {
  PlacementEngine,
  type FloatingEnvironment,
  type PlacementNative,
} from "../../src/floating/placement/placementEngine";
import type { CapsulePlacement, Rect } from "../../src/floating/placement/geometry";

const area = { x: 0, y: 0, width: 1920, height: 1040 };

// A native side whose frame applications wait until the test lets them through.
function fakeNative(env: Partial<FloatingEnvironment> = {}) {
  const calls: string[] = [];
  const frames: Rect[] = [];
  const saved: CapsulePlacement[] = [];
  let environment: FloatingEnvironment = {
    cursor: { x: 900, y: 500 },
    monitors: [{ area, scale: 1 }],
    placement: null,
    window: { x: 1772, y: 24, width: 124, height: 42 },
    scale: 1,
    ...env,
  };
  let hold: Promise<void> | null = null;
  const native: PlacementNative = {
    async getEnvironment() {
      calls.push("env");
      return environment;
    },
    async applyFrame(frame) {
      calls.push("frame");
      if (hold) await hold;
      frames.push(frame);
      return null;
    },
    async savePlacement(p) {
      calls.push("save");
      saved.push(p);
      return null;
    },
  };
  return {
    native,
    calls,
    frames,
    saved,
    set: (next: Partial<FloatingEnvironment>) => (environment = { ...environment, ...next }),
    holdFrames() {
      let release!: () => void;
      hold = new Promise((r) => (release = r));
      return () => {
        hold = null;
        release();
      };
    },
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("placement engine", () => {
  it("starts from the window corner, applies the frame once and stores the placement", async () => {
    const n = fakeNative();
    const engine = new PlacementEngine(n.native, () => {});
    await engine.start();
    expect(n.frames).toEqual([{ x: 1772, y: 24, width: 124, height: 42 }]);
    expect(n.saved).toEqual([{ x: 1776, y: 28, edge: null }]);
    await engine.expand(true);
    await engine.expand(false);
    expect(n.frames).toHaveLength(1); // the capsule's frame did not change
  });

  it("pulls a stored placement on a vanished monitor into the nearest work area and stores it again", async () => {
    const n = fakeNative({ placement: { x: 5000, y: 300, edge: "right" } });
    const engine = new PlacementEngine(n.native, () => {});
    await engine.start();
    expect(n.saved[0].x).toBeCloseTo(1920 - 8 - 100 / 3, 6);
    expect(n.saved[0].edge).toBe("right");
  });

  it("runs one task at a time and drops pointer moves while one is queued or running", async () => {
    const n = fakeNative();
    const engine = new PlacementEngine(n.native, () => {});
    await engine.start();
    n.calls.length = 0;
    const release = n.holdFrames();
    engine.startDrag();
    n.set({ cursor: { x: 300, y: 300 } });
    engine.move({ x: 0.5, y: 0.5 });
    engine.move({ x: 0.5, y: 0.5 });
    const docked = engine.dock("top");
    await settle();
    expect(n.calls).toEqual(["env", "frame"]); // the dock waits behind the running move
    release();
    await docked;
    expect(n.calls).toEqual(["env", "frame", "frame", "save"]);
    engine.move({ x: 0.5, y: 0.5 }); // the next move after it ended is taken
    await settle();
    expect(n.calls[4]).toBe("env");
  });

  it("puts a cancelled drag back where it started and stores that placement again", async () => {
    const n = fakeNative();
    const engine = new PlacementEngine(n.native, () => {});
    await engine.start();
    engine.startDrag();
    n.set({ cursor: { x: 400, y: 400 } });
    engine.move({ x: 0, y: 0 });
    await engine.finish({ x: 0, y: 0 }, true);
    expect(engine.layout.placement).toEqual({ x: 1776, y: 28, edge: null });
    expect(n.saved.at(-1)).toEqual({ x: 1776, y: 28, edge: null });
    expect(engine.dragging).toBe(false);
  });

  it("snaps a dropped capsule to the near edge", async () => {
    const n = fakeNative();
    const engine = new PlacementEngine(n.native, () => {});
    await engine.start();
    engine.startDrag();
    n.set({ cursor: { x: 25, y: 500 } });
    await engine.finish({ x: 0, y: 0.5 }, false);
    expect(n.saved.at(-1)!.edge).toBe("left");
    expect(engine.layout.vertical).toBe(true);
  });

  it("hands failures to the error callback and to the caller, and goes on", async () => {
    const n = fakeNative();
    const errors: unknown[] = [];
    const engine = new PlacementEngine(n.native, (e) => errors.push(e));
    n.native.applyFrame = vi.fn().mockRejectedValueOnce("Floating window is closed").mockResolvedValue(null);
    await expect(engine.start()).rejects.toBe("Floating window is closed");
    await engine.start();
    expect(errors).toEqual(["Floating window is closed"]);
    expect(n.saved).toHaveLength(1);
  });

  it("skips queued work after disposal and re-checks only when something changed", async () => {
    const n = fakeNative();
    const engine = new PlacementEngine(n.native, () => {});
    await engine.start();
    n.calls.length = 0;
    await engine.recheck();
    expect(n.calls).toEqual(["env"]);
    n.set({ monitors: [{ area: { x: 0, y: 0, width: 1280, height: 720 }, scale: 1 }] });
    await engine.recheck();
    expect(n.calls).toEqual(["env", "env", "frame"]);
    expect(n.saved).toHaveLength(1); // a re-check stores nothing
    engine.dispose();
    await engine.dock("left");
    expect(n.calls).toHaveLength(3);
  });

  it("only draws outside the desktop program", async () => {
    const engine = new PlacementEngine(null, () => {});
    await engine.start();
    await engine.expand(true);
    expect(engine.layout.detail).not.toBeNull();
    engine.startDrag();
    await engine.finish({ x: 0, y: 0 }, false);
    expect(engine.layout.placement).toEqual({ x: 8, y: 8, edge: null });
  });
});
