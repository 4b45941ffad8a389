import { afterEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { useEffect } from "react";
import { useLatest } from "../../src/app/ui/useLatest";
import { useActiveLayoutSync } from "../../src/editor/keyboard/hooks/useActiveLayoutSync";
import { useFirstSeenSensors } from "../../src/editor/keyboard/hooks/useFirstSeenSensors";
import { useLayerSelection } from "../../src/editor/keyboard/hooks/useLayerSelection";
import { ZOOM_STORAGE_KEY, usePersistedZoom } from "../../src/editor/keyboard/hooks/usePersistedZoom";
import { SENSITIVITY_FAILURE_SHOWN_MS, SENSITIVITY_WRITE_DELAY_MS } from "../../src/editor/knob/sensitivity";
import { useSensitivityWrites } from "../../src/editor/knob/useSensitivityWrites";
import type { BehaviorBinding, Keymap, PhysicalLayouts } from "../../src/editor/types";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  localStorage.clear();
});

const binding = (behaviorId: number): BehaviorBinding => ({ behaviorId, param1: 0, param2: 0 });
const keymapWithSensors = (...perLayer: number[]): Keymap => ({
  layers: perLayer.map((behaviorId, id) => ({
    id,
    name: `L${id}`,
    bindings: [],
    keyNames: [],
    sensorBindings: [binding(behaviorId)],
    deviceIcon: 0,
  })),
  availableLayers: 0,
  maxLayerNameLength: 8,
  sensorCount: 1,
  sensorPositions: [0],
});

describe("useLatest", () => {
  test("effects of a render read that render's value through a ref that never changes", () => {
    const seen: number[] = [];
    const { result, rerender } = renderHook(
      ({ value }) => {
        const latest = useLatest(value);
        useEffect(() => void seen.push(latest.current));
        return latest;
      },
      { initialProps: { value: 1 } },
    );
    const first = result.current;
    rerender({ value: 2 });
    expect(result.current).toBe(first);
    expect(seen).toEqual([1, 2]);
  });
});

describe("useFirstSeenSensors", () => {
  test("keeps the first binding of each sensor until a new connection value", () => {
    const firstConnection = {};
    const { result, rerender } = renderHook(({ keymap, conn }) => useFirstSeenSensors(keymap, conn), {
      initialProps: { keymap: keymapWithSensors(10, 11), conn: firstConnection },
    });
    rerender({ keymap: keymapWithSensors(20, 21), conn: firstConnection });
    expect([result.current(0, 0), result.current(1, 0), result.current(2, 0)]).toEqual([
      binding(10),
      binding(11),
      undefined,
    ]);
    rerender({ keymap: keymapWithSensors(30, 31), conn: {} });
    expect([result.current(0, 0), result.current(1, 0)]).toEqual([binding(30), binding(31)]);
  });
});

describe("useActiveLayoutSync", () => {
  const layoutsAt = (activeLayoutIndex: number): PhysicalLayouts => ({ activeLayoutIndex, layouts: [] });

  test("sends a reported layout other than the held one back once per connection value", async () => {
    const answer = keymapWithSensors(1);
    const device = { setActivePhysicalLayout: vi.fn(async () => ({ ok: answer })) };
    const copy = { current: () => undefined, set: vi.fn() };
    const firstConnection = {};
    const { rerender } = renderHook(({ layouts, conn }) => useActiveLayoutSync(layouts, device, copy, conn), {
      initialProps: { layouts: layoutsAt(0), conn: firstConnection },
    });
    expect(device.setActivePhysicalLayout).not.toHaveBeenCalled();
    rerender({ layouts: layoutsAt(1), conn: firstConnection });
    await waitFor(() => expect(copy.set).toHaveBeenCalledWith(answer));
    rerender({ layouts: layoutsAt(1), conn: firstConnection });
    expect(device.setActivePhysicalLayout.mock.calls).toEqual([[1]]);
    rerender({ layouts: layoutsAt(1), conn: {} });
    expect(device.setActivePhysicalLayout.mock.calls).toEqual([[1], [1]]);
  });
});

describe("useLayerSelection", () => {
  test("follows the last layer when the chosen one goes, and starts afresh with a new connection value", () => {
    const conn = {};
    const { result, rerender } = renderHook(({ conn, count }) => useLayerSelection(conn, count), {
      initialProps: { conn, count: 3 },
    });
    act(() => {
      result.current.selectLayer(2);
      result.current.selectKey(4);
    });
    expect([result.current.layer, result.current.key, result.current.fade]).toEqual([2, 4, 1]);
    expect(result.current.latest.current).toEqual({ layer: 2, key: 4 });
    rerender({ conn, count: 2 });
    expect(result.current.layer).toBe(1);
    rerender({ conn: {}, count: 2 });
    expect([result.current.layer, result.current.key]).toEqual([0, undefined]);
  });
});

describe("usePersistedZoom", () => {
  test.each<[string, string | null, "auto" | number]>([
    ["nothing stored", null, "auto"],
    ["a stored scale", "1.25", 1.25],
    ["a broken value", "big", "auto"],
  ])("starts from %s", (_, stored, zoom) => {
    if (stored !== null) localStorage.setItem(ZOOM_STORAGE_KEY, stored);
    const { result } = renderHook(() => usePersistedZoom());
    expect(result.current[0]).toBe(zoom);
  });

  test("a choice is stored; a refused write keeps it for this session", () => {
    const { result } = renderHook(() => usePersistedZoom());
    act(() => result.current[1](0.9));
    expect(localStorage.getItem(ZOOM_STORAGE_KEY)).toBe("0.9");
    const refuse = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    act(() => result.current[1](1.1));
    refuse.mockRestore();
    expect(result.current[0]).toBe(1.1);
    expect(localStorage.getItem(ZOOM_STORAGE_KEY)).toBe("0.9");
  });
});

describe("useSensitivityWrites", () => {
  test("a failed write shows for a while; leaving the screen drops a pending write", async () => {
    vi.useFakeTimers();
    const write = vi.fn(async () => false);
    const { result, unmount } = renderHook(() => useSensitivityWrites(write));
    act(() => result.current.writes.schedule(0, 5));
    await act(async () => vi.advanceTimersByTime(SENSITIVITY_WRITE_DELAY_MS));
    expect(write).toHaveBeenCalledWith(0, 5);
    expect(result.current.failed).toBe(true);
    act(() => vi.advanceTimersByTime(SENSITIVITY_FAILURE_SHOWN_MS));
    expect(result.current.failed).toBe(false);
    act(() => result.current.writes.schedule(1, 7));
    unmount();
    vi.advanceTimersByTime(SENSITIVITY_WRITE_DELAY_MS);
    expect(write).toHaveBeenCalledTimes(1);
  });
});
