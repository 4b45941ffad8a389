import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { translate, type TextKey } from "../../src/i18n";
import { DEFAULT_FLOATING_CONFIG, type MonitorControls } from "../../src/dashboard";
import { MonitorControlsContext } from "../../src/dashboard/controls/monitorControls";
import { SidebarMonitorControls } from "../../src/dashboard/sidebar/SidebarMonitorControls";
import { statusLine, type StatusInput } from "../../src/dashboard/sidebar/statusLine";

const t = (key: TextKey) => translate("zh", key);

function record(over: Partial<MonitorControls> = {}): MonitorControls {
  return {
    // Without the desktop program's bridge the observers make no native call; the block still draws.
    monitorSupported: true,
    floatingSupported: true,
    monitorState: "off",
    monitorMode: "codex",
    monitorBusyAction: null,
    monitorProgress: null,
    liveHarness: "",
    floatingOpen: false,
    floatingBusy: false,
    floatingReady: true,
    floatingConfig: { ...DEFAULT_FLOATING_CONFIG },
    selectHarness: vi.fn(async () => {}),
    startMonitor: vi.fn(async () => {}),
    toggleFloating: vi.fn(async () => {}),
    updateFloatingConfig: vi.fn(),
    resetFloatingPosition: vi.fn(async () => {}),
    updateHarnessMapping: vi.fn(),
    ...over,
  };
}

function renderBlock(value: MonitorControls) {
  const view = render(
    <MonitorControlsContext.Provider value={value}>
      <SidebarMonitorControls />
    </MonitorControlsContext.Provider>,
  );
  return {
    ...view,
    update: (next: MonitorControls) =>
      view.rerender(
        <MonitorControlsContext.Provider value={next}>
          <SidebarMonitorControls />
        </MonitorControlsContext.Provider>,
      ),
  };
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

/** Role queries are slow in jsdom on a busy machine; the controls carry their names as labels. */
const button = (name: string) => {
  const found = document.querySelector<HTMLButtonElement>(`button[aria-label="${name}"]`);
  if (!found) throw new Error(`no button named ${name}`);
  return found;
};

describe("statusLine", () => {
  const base: StatusInput = {
    monitorState: "off",
    monitorBusyAction: null,
    monitorProgress: null,
    monitorMode: "codex",
    liveHarness: "",
  };
  it.each<[string, Partial<StatusInput>, string]>([
    ["busy before any progress", { monitorState: "busy", monitorBusyAction: "start" }, "正在检查更新…"],
    [
      "busy replacing",
      { monitorState: "busy", monitorBusyAction: "start", monitorProgress: "replacing" },
      "正在替换文件…",
    ],
    [
      "busy with an unknown payload",
      { monitorState: "busy", monitorBusyAction: "start", monitorProgress: "constructor" },
      "正在检查更新…",
    ],
    [
      "busy stopping, whatever the progress",
      { monitorState: "busy", monitorBusyAction: "stop", monitorProgress: "starting" },
      "正在关闭监控…",
    ],
    ["on in codex", { monitorState: "on" }, "已打开"],
    ["on in claude", { monitorState: "on", monitorMode: "claude" }, "Claude"],
    [
      "on in auto following trae on layer 3",
      { monitorState: "on", monitorMode: "auto", liveHarness: "trae", liveLayer: 3 },
      "自动 · Trae · L3",
    ],
    ["on in auto with nothing known", { monitorState: "on", monitorMode: "auto" }, "自动"],
    [
      "on in auto while the layer is unknown",
      { monitorState: "on", monitorMode: "auto", liveHarness: "codex", liveLayer: -1 },
      "自动 · Codex",
    ],
    ["off", { monitorState: "off", monitorMode: "claude" }, "已关闭"],
  ])("%s", (_name, over, text) => {
    expect(statusLine({ ...base, ...over }, t)).toBe(text);
  });
});

describe("SidebarMonitorControls", { timeout: 30_000 }, () => {
  it("draws nothing outside the desktop program", () => {
    const { container } = renderBlock(record({ monitorSupported: false, floatingSupported: false }));
    expect(container.innerHTML).toBe("");
  });

  it("while busy the auto and harness buttons are disabled; the capsule button only while it toggles", () => {
    const { update, container } = renderBlock(record({ monitorState: "busy", monitorBusyAction: "start" }));
    const harness = [...container.querySelectorAll<HTMLButtonElement>(".dv-harness-button")];
    expect(harness.map((b) => b.getAttribute("aria-label"))).toEqual([
      "Codex",
      "Work Buddy",
      "Claude",
      "智谱",
      "Trae",
      "DeepSeek",
    ]);
    expect(harness.every((b) => b.disabled)).toBe(true);
    expect(button("自动")).toHaveProperty("disabled", true);
    expect(button("悬浮窗")).toHaveProperty("disabled", false);
    update(record({ floatingBusy: true }));
    expect(button("悬浮窗")).toHaveProperty("disabled", true);
    expect(button("Claude")).toHaveProperty("disabled", false);
    update(record({ floatingReady: false }));
    expect(button("悬浮窗")).toHaveProperty("disabled", true);
  });

  it("marks the running harness pressed and the followed one with a dot", () => {
    const { update, container } = renderBlock(record({ monitorState: "on", monitorMode: "claude" }));
    expect(button("Claude").getAttribute("aria-pressed")).toBe("true");
    expect(button("自动").getAttribute("aria-pressed")).toBe("false");
    update(record({ monitorState: "on", monitorMode: "auto", liveHarness: "trae", liveLayer: 3 }));
    expect(button("自动").getAttribute("aria-pressed")).toBe("true");
    expect(document.querySelector(".dv-monitor-controls__status")?.textContent).toBe("自动 · Trae · L3");
    expect(container.querySelectorAll(".dv-harness-button__dot")).toHaveLength(1);
    expect(button("Trae").querySelector(".dv-harness-button__dot")).not.toBeNull();
  });

  it("presses pick a mode and toggle the capsule", () => {
    const value = record({ floatingOpen: true });
    renderBlock(value);
    fireEvent.click(button("智谱"));
    fireEvent.click(button("自动"));
    fireEvent.click(button("悬浮窗"));
    expect(value.selectHarness).toHaveBeenNthCalledWith(1, "zcode");
    expect(value.selectHarness).toHaveBeenNthCalledWith(2, "auto");
    expect(value.toggleFloating).toHaveBeenCalledWith(false);
  });

  it.each([
    [4, 1],
    [5, 0],
  ])("a mouse press that moves %i px before its release selects %i times", async (dx, picks) => {
    vi.useFakeTimers();
    const value = record();
    renderBlock(value);
    const strip = document.querySelector<HTMLElement>('[role=group][aria-label="任务监控"]')!;
    const claude = button("Claude");
    const pointer = { pointerId: 7, pointerType: "mouse", button: 0 };
    fireEvent.pointerDown(claude, { ...pointer, clientX: 100 });
    fireEvent.pointerMove(claude, { ...pointer, clientX: 100 - dx });
    fireEvent.pointerUp(claude, { ...pointer, clientX: 100 - dx });
    fireEvent.click(claude);
    expect(value.selectHarness).toHaveBeenCalledTimes(picks);
    if (dx >= 5) expect(strip.scrollLeft).toBeGreaterThanOrEqual(0);
    // The swallowing ends on the next turn: a later press selects again.
    await act(() => vi.advanceTimersByTimeAsync(0));
    fireEvent.click(claude);
    expect(value.selectHarness).toHaveBeenCalledTimes(picks + 1);
  });

  it("a drag scrolls the strip by the pointer's distance", () => {
    renderBlock(record());
    const strip = document.querySelector<HTMLElement>('[role=group][aria-label="任务监控"]')!;
    let scroll = 40;
    Object.defineProperty(strip, "scrollLeft", {
      get: () => scroll,
      set: (v: number) => (scroll = v),
      configurable: true,
    });
    const pointer = { pointerId: 3, pointerType: "mouse", button: 0 };
    fireEvent.pointerDown(strip, { ...pointer, clientX: 200 });
    fireEvent.pointerMove(strip, { ...pointer, clientX: 170 });
    expect(scroll).toBe(70);
    expect(strip.className).toContain("dv-harness-strip--dragging");
    fireEvent.pointerUp(strip, { ...pointer, clientX: 170 });
    expect(strip.className).not.toContain("dv-harness-strip--dragging");
    // Touch keeps the native scrolling.
    fireEvent.pointerDown(strip, { ...pointer, pointerType: "touch", clientX: 200 });
    fireEvent.pointerMove(strip, { ...pointer, pointerType: "touch", clientX: 100 });
    expect(scroll).toBe(70);
  });

  describe("pinned hint", () => {
    beforeEach(() => vi.useFakeTimers());
    const hint = () => screen.queryByText("优先监控置顶会话");

    it("shows for a minute after turning on, not again after a switch, again after off and on", async () => {
      const { update } = renderBlock(record());
      expect(hint()).toBeNull();
      update(record({ monitorState: "on" }));
      expect(hint()).not.toBeNull();
      await act(() => vi.advanceTimersByTimeAsync(30_000));
      update(record({ monitorState: "busy", monitorBusyAction: "start" }));
      update(record({ monitorState: "on", monitorMode: "claude" }));
      expect(hint()).not.toBeNull();
      await act(() => vi.advanceTimersByTimeAsync(30_000));
      expect(hint()).toBeNull();
      update(record({ monitorState: "busy", monitorBusyAction: "start" }));
      update(record({ monitorState: "on", monitorMode: "trae" }));
      expect(hint()).toBeNull();
      update(record({ monitorState: "busy", monitorBusyAction: "stop" }));
      update(record({ monitorState: "off" }));
      update(record({ monitorState: "on" }));
      expect(hint()).not.toBeNull();
    });
  });

  it("the tooltip opens after the pointer rests 400 ms and closes 300 ms after it leaves", async () => {
    vi.useFakeTimers();
    renderBlock(record({ monitorState: "on", monitorMode: "claude" }));
    const anchor = button("Claude").parentElement!;
    fireEvent.pointerEnter(anchor);
    await act(() => vi.advanceTimersByTimeAsync(399));
    expect(document.querySelector("[role=tooltip]")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(document.querySelector("[role=tooltip]")?.textContent).toBe("Claude · 已打开");
    fireEvent.pointerLeave(anchor);
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(document.querySelector("[role=tooltip]")).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(document.querySelector("[role=tooltip]")).toBeNull();
  });
});
