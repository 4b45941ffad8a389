import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { setBridge, type Bridge } from "../../src/bridge";
import { FakeBridge } from "../../src/bridge/fake";
import { DEFAULT_FLOATING_CONFIG } from "../../src/dashboard/controls/monitorControls";
import type { LiveSnapshot } from "../../src/dashboard/monitorHttp";
import { normalizeLive } from "../../src/dashboard/monitorHttp";
import { buildDetailModel, slotStates } from "../../src/floating/capsule/capsuleModel";
import { FloatingWindow } from "../../src/floating/capsule/FloatingWindow";

// Waits follow the page; the limit is for a busy machine, not a speed requirement.
const eventually = <T,>(check: () => T) => vi.waitFor(check, { timeout: 30_000 });

const live = (over: Record<string, unknown> = {}): LiveSnapshot =>
  normalizeLive({
    mode: "auto",
    harness: "claude",
    states: [1, 2, 0, 3],
    win: 4,
    tasks: [{ id: "a1", title: "Fix the build", activity: "Editing", project: "studio", updated: "10:01" }],
    tokens_today: { claude: 1500 },
    sources: { claude: { ok: true, error: "" } },
    updated: "2026-01-02 10:00:00",
    ...over,
  });

describe("capsule model", () => {
  it.each([
    ["two and a half active slots", live({ win: 2.7 }), false, [1, 2, 4, 4]],
    ["mode off", live({ mode: "off" }), false, [4, 4, 4, 4]],
    ["a fractional state", live({ states: [1.5, 1, 1, 1] }), false, [3, 1, 1, 1]],
    ["a monitor that does not answer", live(), true, [3, 3, 3, 3]],
    ["no snapshot yet", null, false, [4, 4, 4, 4]],
  ])("slot states with %s", (_case, snap, error, expected) => {
    expect(slotStates(snap as LiveSnapshot | null, error as boolean)).toEqual(expected);
  });

  it("takes the page's error first, then the collector's, then the banner", () => {
    const base = { slot: 0, monitorError: false, states: [1, 2, 0, 3], showTokens: true, noMonitorText: "未连接监控" };
    const failing = live({ sources: { claude: { ok: false, error: "parse failed" } }, banner: "switched" });
    expect(buildDetailModel({ ...base, snapshot: failing, pageError: "boom" }).error).toBe("boom");
    expect(buildDetailModel({ ...base, snapshot: failing, pageError: "" }).error).toBe("parse failed");
    expect(buildDetailModel({ ...base, snapshot: live({ banner: "switched" }), pageError: "" }).error).toBe("switched");
    const m = buildDetailModel({ ...base, snapshot: live(), pageError: "" });
    expect(m).toMatchObject({
      harness: "Claude",
      title: "Fix the build",
      tokens: 1500,
      statusUpdated: "2026-01-02 10:00:00",
    });
    expect(buildDetailModel({ ...base, snapshot: null, pageError: "" }).harness).toBe("未连接监控");
  });
});

describe("capsule page", () => {
  let fake: FakeBridge;
  let previous: Bridge;
  let config: Record<string, unknown>;
  let snapshot: Record<string, unknown>;
  beforeEach(() => {
    config = { ...DEFAULT_FLOATING_CONFIG, placement: null };
    snapshot = { mode: "auto", harness: "claude", states: [1, 2, 0, 3], win: 4, tasks: [{ id: "a1" }, { id: "b2" }] };
    fake = new FakeBridge()
      .handle("floating_get_config", () => config)
      .handle("floating_transparency_supported", () => true)
      .handle("floating_get_environment", () => ({
        cursor: { x: 900, y: 500 },
        monitors: [{ area: { x: 0, y: 0, width: 1920, height: 1040 }, scale: 1 }],
        placement: null,
        window: { x: 1772, y: 24, width: 124, height: 42 },
        scale: 1,
      }))
      .handle("floating_apply_frame", () => null)
      .handle("floating_save_placement", () => null)
      .handle("floating_update_detail", () => null)
      .handle("activate_slot", () => null)
      .handle("main_window_show", () => null)
      .handle("floating_toggle", () => false);
    previous = setBridge(fake);
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(JSON.stringify(snapshot), { status: 200 })),
    );
  });
  afterEach(() => {
    cleanup();
    setBridge(previous);
    vi.unstubAllGlobals();
  });

  const calls = (command: string) =>
    fake.calls.filter((c) => c.command === command).map((c) => c.args as Record<string, unknown>);
  const slot = (k: number) => document.querySelector(`[data-slot="${k}"]`) as HTMLElement;
  const capsule = () => document.querySelector(".floating-capsule") as HTMLElement;
  const ready = async () => {
    render(<FloatingWindow />);
    await eventually(() => expect(screen.getByRole("button", { name: "任务 1 · 运行" })).toBeTruthy());
    await eventually(() => expect(calls("floating_save_placement")).toHaveLength(1));
    // The first snapshot's effects (a new harness closes the card) may still be pending on a busy
    // machine; they would close a card a test opens next.
    await act(async () => {});
  };
  const press = (el: Element, x: number, y: number) =>
    fireEvent.pointerDown(el, { button: 0, pointerId: 1, clientX: x, clientY: y });
  const moveTo = (x: number, y: number) => fireEvent.pointerMove(capsule(), { pointerId: 1, clientX: x, clientY: y });
  const release = () => fireEvent.pointerUp(capsule(), { pointerId: 1 });

  it("treats a 5-pixel press as a click: the slot is activated and the card opens, visible one frame later", async () => {
    await ready();
    press(slot(1), 10, 10);
    moveTo(13, 14);
    release();
    await eventually(() => expect(calls("activate_slot")).toEqual([{ slot: 1 }]));
    await eventually(() => {
      const visible = calls("floating_update_detail").filter((a) => a.detail);
      expect(visible.map((a) => (a.detail as { view: { visible: boolean } }).view.visible)).toEqual([false, true]);
    });
    const revisions = calls("floating_update_detail")
      .filter((a) => a.detail)
      .map((a) => (a.detail as { revision: number }).revision);
    expect(revisions).toEqual([1, 2]);
    expect(calls("floating_update_detail")[0]).toEqual({ detail: null }); // once at mount
  });

  it("turns a 6-pixel press into a drag that closes the card and ends with a snap", async () => {
    await ready();
    press(slot(0), 10, 10);
    moveTo(16, 10);
    release();
    await eventually(() => expect(calls("floating_save_placement")).toHaveLength(2));
    expect(calls("activate_slot")).toEqual([]);
  });

  it("neither activates nor opens when the slot's task changed between press and release", async () => {
    await ready();
    press(slot(1), 10, 10);
    snapshot = { ...snapshot, tasks: [{ id: "a1" }, { id: "other" }] };
    await eventually(() => expect(vi.mocked(fetch).mock.calls.length).toBeGreaterThan(1));
    await act(() => new Promise((r) => setTimeout(r, 50)));
    release();
    await act(() => new Promise((r) => setTimeout(r, 300)));
    expect(calls("activate_slot")).toEqual([]);
    expect(calls("floating_update_detail").filter((a) => a.detail)).toEqual([]);
  });

  it("opens nothing while the capsule lets the pointer through", async () => {
    config = { ...config, clickThrough: true };
    await ready();
    await act(() => new Promise((r) => setTimeout(r, 50)));
    fireEvent.pointerEnter(slot(0));
    press(slot(0), 10, 10);
    release();
    await act(() => new Promise((r) => setTimeout(r, 300)));
    expect(calls("floating_update_detail").filter((a) => a.detail)).toEqual([]);
    expect(calls("activate_slot")).toEqual([]);
  });

  it("follows the card's relayed actions", async () => {
    await ready();
    act(() => fake.emit("floating-detail-action", "open-client"));
    act(() => fake.emit("floating-detail-action", "close"));
    act(() => fake.emit("floating-detail-action", "top"));
    await eventually(() => expect(calls("floating_save_placement")).toHaveLength(2));
    expect(calls("main_window_show")).toHaveLength(1);
    expect(calls("floating_toggle")).toEqual([{ open: false, config }]);
  });

  it("opens the card from the keyboard and asks it to take the focus", async () => {
    await ready();
    fireEvent.keyDown(slot(2), { key: "ArrowDown" });
    await eventually(() => {
      const last = calls("floating_update_detail").at(-1)!.detail as {
        view: { visible: boolean; focusRequested: boolean };
      };
      expect(last.view).toMatchObject({ visible: true, focusRequested: true });
    });
  });

  it.each([
    [true, false],
    [false, true],
  ])("with transparency supported %s, draws opaque %s and tells the card so", async (supported, opaque) => {
    fake.handle("floating_transparency_supported", () => supported);
    await ready();
    await eventually(() => expect(document.body.classList.contains("dv-floating-opaque")).toBe(opaque));
    fireEvent.keyDown(slot(2), { key: "ArrowDown" });
    await eventually(() => {
      const last = calls("floating_update_detail").at(-1)!.detail as { view: { opaque: boolean } };
      expect(last.view.opaque).toBe(opaque);
    });
  });
});
