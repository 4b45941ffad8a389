import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { setBridge, type Bridge } from "../../src/bridge";
import { FakeBridge } from "../../src/bridge/fake";
import type { DeepSeekObserverStatus, TraeObserverStatus } from "../../src/bridge/commands/observers";
import { ToastProvider } from "../../src/app/ui/Toasts";
import { DEFAULT_FLOATING_CONFIG, type MonitorControls } from "../../src/dashboard";
import { MonitorControlsContext } from "../../src/dashboard/controls/monitorControls";
import { menuPlace } from "../../src/dashboard/observers/ObserverControls";
import { pageDialogs } from "../../src/dashboard/observers/pageDialogs";
import { TRAE_POLL_MS } from "../../src/dashboard/observers/useObservers";
import { SidebarMonitorControls } from "../../src/dashboard/sidebar/SidebarMonitorControls";
import { deferred, toastTexts } from "./support";

const ds = (over: Partial<DeepSeekObserverStatus> = {}): DeepSeekObserverStatus => ({
  supported: true,
  installed: false,
  needsUpdate: false,
  navigationShortcutInstalled: false,
  navigationActive: false,
  cliPath: "C:/DeepSeek/dsh.cmd",
  ...over,
});
const trae = (over: Partial<TraeObserverStatus> = {}): TraeObserverStatus => ({
  supported: true,
  installed: false,
  active: false,
  shortcutInstalled: false,
  exePath: "/opt/trae/Trae CN.exe",
  ...over,
});

let fake: FakeBridge;
let previous: Bridge;
let confirms: boolean[];
let prompts: Array<string | null>;
const asked: string[] = [];

const q = (selector: string) => document.querySelector<HTMLElement>(selector);
const all = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const withText = (selector: string, text: string) => all(selector).find((e) => e.textContent === text);
const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const calls = (name: string) => fake.calls.filter((c) => c.command === name);

function controls(mode: string, liveHarness = ""): MonitorControls {
  return {
    monitorSupported: true,
    floatingSupported: true,
    monitorState: "on",
    monitorMode: mode as MonitorControls["monitorMode"],
    monitorBusyAction: null,
    monitorProgress: null,
    liveHarness,
    floatingOpen: false,
    floatingBusy: false,
    floatingReady: true,
    floatingConfig: { ...DEFAULT_FLOATING_CONFIG },
    selectHarness: async () => {},
    startMonitor: async () => {},
    toggleFloating: async () => {},
    updateFloatingConfig: () => {},
    resetFloatingPosition: async () => {},
    updateHarnessMapping: () => {},
  };
}

async function renderSidebar(mode: string, liveHarness = "") {
  render(
    <ToastProvider>
      <MonitorControlsContext.Provider value={controls(mode, liveHarness)}>
        <SidebarMonitorControls />
      </MonitorControlsContext.Provider>
    </ToastProvider>,
  );
  await flush();
}

beforeEach(() => {
  vi.useFakeTimers();
  fake = new FakeBridge();
  previous = setBridge(fake);
  confirms = [];
  prompts = [];
  asked.length = 0;
  vi.spyOn(pageDialogs, "confirm").mockImplementation((text) => {
    asked.push(`confirm ${text.slice(0, 12)}`);
    return confirms.shift() ?? false;
  });
  vi.spyOn(pageDialogs, "prompt").mockImplementation((label) => {
    asked.push(`prompt ${label}`);
    return prompts.length ? prompts.shift()! : null;
  });
});
afterEach(() => {
  cleanup();
  setBridge(previous);
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("menu placement", () => {
  it.each([
    [{ bottom: 100, left: 50 }, 1280, { top: 106, left: 8 }],
    [{ bottom: 100, left: 400 }, 1280, { top: 106, left: 280 }],
    [{ bottom: 40, left: 1270 }, 1280, { top: 46, left: 1104 }],
  ])("a button at %j in a window %i wide opens its menu at %j", (button, width, place) => {
    expect(menuPlace(button, width)).toEqual(place);
  });
});

describe("observer rows and menus", { timeout: 30_000 }, () => {
  it("failing status reads show nothing while no observer is wanted, and their answer when one is", async () => {
    fake.handle("deepseek_observer_status", () =>
      Promise.reject("deepseek_observer_status is not available in this build"),
    );
    fake.handle("trae_observer_status", () => Promise.reject("trae_observer_status is not available in this build"));
    await renderSidebar("codex");
    expect(q(".dv-observer-rows")).toBeNull();
    expect(q(".dv-observer-menu-button")).toBeNull();
    expect(toastTexts()).toEqual([]);
    cleanup();
    await renderSidebar("auto", "trae");
    expect(q(".dv-observer-row__title")?.textContent).toBe("TRAE 桌面观察器");
    expect(q(".dv-observer-row__unavailable")?.textContent).toBe("trae_observer_status is not available in this build");
    expect(q(".dv-observer-row button")).toBeNull();
  });

  it("an unsupported DeepSeek observer reads 不可用", async () => {
    fake.handle("deepseek_observer_status", () => ds({ supported: false }));
    fake.handle("trae_observer_status", () => trae());
    await renderSidebar("deepseek");
    expect(all(".dv-observer-row__title").map((e) => e.textContent)).toEqual(["DeepSeek 桌面观察器"]);
    expect(q(".dv-observer-row__unavailable")?.textContent).toBe("不可用");
    // The reason is the row's hover label (the pages' own, not the browser's title label).
    expect(q(".dv-observer-row__title")?.getAttribute("title")).toBeNull();
    fireEvent.pointerEnter(q(".dv-observer-row__title")!);
    await act(() => vi.advanceTimersByTimeAsync(450));
    expect(document.querySelector('[role="tooltip"]')?.textContent).toBe("目前仅支持在 Windows 上安装桌面观察器。");
  });

  it("install with a known CLI asks no path; Cancel to the shortcut installs only, with a toast that stays", async () => {
    fake.handle("deepseek_observer_status", () => ds());
    fake.handle("trae_observer_status", () => trae());
    fake.handle("deepseek_observer_install", () => ds({ installed: true }));
    await renderSidebar("deepseek");
    confirms = [true, false];
    act(() => withText(".dv-observer-row button", "启用观察器")!.click());
    await flush();
    expect(asked).toEqual(["confirm 要将内置观察器安装到 D", "confirm 同时创建可选的 Deep"]);
    expect(calls("deepseek_observer_install").map((c) => c.args)).toEqual([{ cliPath: "C:/DeepSeek/dsh.cmd" }]);
    expect(calls("deepseek_observer_create_shortcut")).toHaveLength(0);
    expect(q(".dv-observer-rows")).toBeNull();
    expect(q('button[aria-label="DeepSeek 桌面观察器"]')).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(toastTexts()).toEqual(["success: 观察器已安装。重新启动 DeepSeek 桌面版后开始监控。"]);
  });

  it("without a known CLI it asks for the path; Cancel or a blank answer does nothing", async () => {
    fake.handle("deepseek_observer_status", () => ds({ cliPath: null }));
    fake.handle("trae_observer_status", () => trae());
    fake.handle("deepseek_observer_install", () => ds({ installed: true }));
    await renderSidebar("deepseek");
    const enable = () => withText(".dv-observer-row button", "启用观察器")!;
    prompts = [null];
    act(() => enable().click());
    prompts = ["   "];
    act(() => enable().click());
    await flush();
    expect(asked).toEqual(["prompt DeepSeek 桌面版内置 dsh.cmd 路径", "prompt DeepSeek 桌面版内置 dsh.cmd 路径"]);
    expect(calls("deepseek_observer_install")).toHaveLength(0);
    prompts = ["  D:/dsh.cmd "];
    confirms = [true, true];
    fake.handle("deepseek_observer_create_shortcut", () => ds({ installed: true, navigationShortcutInstalled: true }));
    act(() => enable().click());
    await flush();
    expect(calls("deepseek_observer_install").map((c) => c.args)).toEqual([{ cliPath: "D:/dsh.cmd" }]);
    expect(calls("deepseek_observer_create_shortcut")).toHaveLength(1);
    expect(toastTexts()[1]).toBe(
      "success: DeepSeek 监控版快捷方式已创建。完全退出后从该图标启动，即可按键直达置顶会话。",
    );
  });

  it("an installed DeepSeek observer needing an update: warning dot, Update first; removing leaves a toast that closes", async () => {
    fake.handle("deepseek_observer_status", () => ds({ installed: true, needsUpdate: true }));
    fake.handle("trae_observer_status", () => Promise.reject("no"));
    fake.handle("deepseek_observer_uninstall", () => ds());
    await renderSidebar("codex");
    const menuButton = q('button[aria-label="DeepSeek 桌面观察器"]')!;
    expect(menuButton.querySelector(".dv-observer-menu-button__warn")).not.toBeNull();
    act(() => menuButton.click());
    expect(menuButton.getAttribute("aria-expanded")).toBe("true");
    expect(all("[role=menuitem]").map((i) => i.textContent)).toEqual([
      "更新观察器",
      "创建监控版快捷方式",
      "启动 DeepSeek 监控版",
      "停用观察器",
    ]);
    confirms = [true];
    act(() => withText("[role=menuitem]", "停用观察器")!.click());
    await flush();
    expect(calls("deepseek_observer_uninstall").map((c) => c.args)).toEqual([{ cliPath: "C:/DeepSeek/dsh.cmd" }]);
    expect(q("[role=menu]")).toBeNull();
    expect(toastTexts()).toEqual(["success: 观察器已移除。请重新启动 DeepSeek 桌面版。"]);
    await act(() => vi.advanceTimersByTimeAsync(3500));
    expect(toastTexts()).toEqual([]);
    // Never polled.
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(calls("deepseek_observer_status")).toHaveLength(1);
  });

  it("a menu closes on Escape, on a press outside, and on a resize", async () => {
    fake.handle("deepseek_observer_status", () => ds({ installed: true }));
    fake.handle("trae_observer_status", () => trae({ installed: true, active: true }));
    await renderSidebar("codex");
    const open = () => act(() => q('button[aria-label="TRAE 桌面观察器"]')!.click());
    open();
    expect(all("[role=menuitem]").map((i) => i.textContent)).toEqual(["创建监控版桌面图标", "停用观察器"]);
    fireEvent.keyDown(q("[role=menu]")!, { key: "Escape" });
    expect(q("[role=menu]")).toBeNull();
    open();
    fireEvent.pointerDown(document.body);
    expect(q("[role=menu]")).toBeNull();
    open();
    act(() => void window.dispatchEvent(new Event("resize")));
    expect(q("[role=menu]")).toBeNull();
  });

  it("a failing Trae start says so in a toast that stays, then reads the status again", async () => {
    fake.handle("deepseek_observer_status", () => ds());
    fake.handle("trae_observer_status", () => trae());
    fake.handle("trae_observer_start", () => Promise.reject("TRAE 未能在 30 秒内打开调试端口"));
    await renderSidebar("trae");
    confirms = [true, false];
    act(() => withText(".dv-observer-row button", "启用")!.click());
    await flush();
    expect(calls("trae_observer_start").map((c) => c.args)).toEqual([{ exePath: "/opt/trae/Trae CN.exe" }]);
    expect(calls("trae_observer_status")).toHaveLength(2);
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(toastTexts()).toEqual(["error: TRAE 观察器操作失败： TRAE 未能在 30 秒内打开调试端口"]);
  });

  it("starting Trae while its shortcut exists asks no shortcut question", async () => {
    fake.handle("deepseek_observer_status", () => ds());
    fake.handle("trae_observer_status", () => trae({ shortcutInstalled: true }));
    fake.handle("trae_observer_start", () => trae({ installed: true, active: true, shortcutInstalled: true }));
    await renderSidebar("trae");
    confirms = [true];
    act(() => withText(".dv-observer-row button", "启用")!.click());
    await flush();
    expect(asked).toEqual(["confirm 请先完全退出 TRAE（"]);
    expect(toastTexts()).toEqual(["success: TRAE 观察器已启用，开始监控 Agent 置顶会话。"]);
  });

  it("the Trae status is read every 8 s while installed and idle", async () => {
    fake.handle("deepseek_observer_status", () => ds());
    fake.handle("trae_observer_status", () => trae({ installed: true, active: false }));
    const shortcut = deferred<TraeObserverStatus>();
    fake.handle("trae_observer_create_shortcut", () => shortcut.promise);
    await renderSidebar("codex");
    expect(calls("trae_observer_status")).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(TRAE_POLL_MS));
    expect(calls("trae_observer_status")).toHaveLength(2);
    // The menu offers a restart while the observer is not active; during an action the poll pauses.
    act(() => q('button[aria-label="TRAE 桌面观察器"]')!.click());
    expect(all("[role=menuitem]").map((i) => i.textContent)).toEqual([
      "重启观察器",
      "创建监控版桌面图标",
      "停用观察器",
    ]);
    confirms = [true];
    act(() => withText("[role=menuitem]", "创建监控版桌面图标")!.click());
    await flush();
    expect(all("[role=menuitem]").every((i) => i.hasAttribute("disabled"))).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(TRAE_POLL_MS * 3));
    expect(calls("trae_observer_status")).toHaveLength(2);
    await act(async () => shortcut.resolve(trae({ installed: true, active: true, shortcutInstalled: true })));
    expect(toastTexts()).toEqual(["success: 已创建“TRAE（监控版）”桌面图标。"]);
    await act(() => vi.advanceTimersByTimeAsync(TRAE_POLL_MS));
    expect(calls("trae_observer_status")).toHaveLength(3);
  });
});
