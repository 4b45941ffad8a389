import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup } from "@testing-library/react";
import { setBridge, type Bridge } from "../../src/bridge";
import { FakeBridge } from "../../src/bridge/fake";
import { DEFAULT_FLOATING_CONFIG, pushHarnessMapping } from "../../src/dashboard";
import { FakeMonitorClient, controls, deferred, live, renderProvider, toastTexts } from "./support";

const status = (running: boolean, mode: string) => ({ installed: true, running, version: "builtin-1.1.5", mode });
const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const commands = (fake: FakeBridge, name?: string) => fake.calls.filter((c) => !name || c.command === name);
// Settings a user changed and the program stored: not on top, click-through, moved.
const STORED_FLOATING_CONFIG = {
  ...DEFAULT_FLOATING_CONFIG,
  alwaysOnTop: false,
  clickThrough: true,
  x: 40,
  y: 60,
  placement: null,
};

let fake: FakeBridge;
let previous: Bridge;
let client: FakeMonitorClient;

/** A native side that reports `initial`, then whatever the last mode written makes of it. */
function nativeMonitor(initial: { running: boolean; mode: string }) {
  let current = { ...initial };
  fake
    .handle("monitor_status", () => status(current.running, current.mode))
    .handle("monitor_start", () => {
      current.running = true;
      return status(true, current.mode);
    })
    .handle("monitor_set_mode", (args) => {
      const mode = (args as { mode: string }).mode;
      current = { running: mode !== "off", mode };
      return status(current.running, mode);
    })
    .handle("monitor_push_mapping", () => null)
    .handle("floating_is_open", () => false)
    .handle("floating_get_config", () => ({ ...STORED_FLOATING_CONFIG }));
}

beforeEach(() => {
  vi.useFakeTimers();
  fake = new FakeBridge();
  previous = setBridge(fake);
  client = new FakeMonitorClient();
  client.liveAnswer = () => live();
});
afterEach(() => {
  cleanup();
  setBridge(previous);
  vi.useRealTimers();
});

describe("a view's own start", () => {
  it("reads the monitor's state again after it, so every view shows it running", async () => {
    nativeMonitor({ running: false, mode: "codex" });
    renderProvider(client);
    await flush();
    expect(controls.current.monitorState).toBe("off");
    const reads = commands(fake, "monitor_status").length;
    await act(() => controls.current.startMonitor());
    expect(commands(fake, "monitor_start")).toHaveLength(1);
    expect(commands(fake, "monitor_status").length).toBe(reads + 1);
    expect(controls.current).toMatchObject({ monitorState: "on", monitorBusyAction: null });
  });

  it("a start that fails is still followed by a read: a monitor that came up anyway shows on", async () => {
    nativeMonitor({ running: false, mode: "codex" });
    renderProvider(client);
    await flush();
    fake.handle("monitor_start", () => Promise.reject("监控启动失败"));
    fake.handle("monitor_status", () => status(true, "codex"));
    await act(() => expect(controls.current.startMonitor()).rejects.toBe("监控启动失败"));
    expect(controls.current).toMatchObject({ monitorState: "on", monitorBusyAction: null });
  });
});

describe("start-up", () => {
  it("a stopped monitor is only read", async () => {
    nativeMonitor({ running: false, mode: "claude" });
    renderProvider(client);
    await flush();
    expect(controls.current).toMatchObject({
      monitorState: "off",
      monitorMode: "claude",
      monitorSupported: true,
      floatingSupported: true,
    });
    expect(commands(fake, "monitor_start")).toHaveLength(0);
  });

  it("a running monitor is started once, and that reply decides", async () => {
    nativeMonitor({ running: true, mode: "QWEN" });
    fake.handle("monitor_start", () => status(true, "trae"));
    renderProvider(client);
    await flush();
    expect(commands(fake, "monitor_start")).toHaveLength(1);
    expect(controls.current).toMatchObject({ monitorState: "on", monitorMode: "trae" });
  });

  it("a failing status read leaves the monitor off with one error toast", async () => {
    nativeMonitor({ running: false, mode: "codex" });
    fake.handle("monitor_status", () => Promise.reject("无法读取监控状态"));
    renderProvider(client);
    await flush();
    expect(controls.current.monitorState).toBe("off");
    expect(toastTexts()).toEqual(["error: 无法读取监控状态"]);
  });

  it("stores each progress payload", async () => {
    nativeMonitor({ running: false, mode: "codex" });
    renderProvider(client);
    await flush();
    act(() => fake.emit("monitor_progress", "replacing"));
    expect(controls.current.monitorProgress).toBe("replacing");
  });
});

describe("selectHarness", () => {
  async function pick(mode: Parameters<typeof controls.current.selectHarness>[0]) {
    await act(() => controls.current.selectHarness(mode));
    await flush();
  }

  it("picking a harness while off switches to it and turns the monitor on", async () => {
    nativeMonitor({ running: false, mode: "codex" });
    const written = deferred();
    fake.handle("monitor_set_mode", async (args) => {
      await written.promise;
      return status(true, (args as { mode: string }).mode);
    });
    renderProvider(client);
    await flush();
    let done!: Promise<void>;
    act(() => {
      done = controls.current.selectHarness("claude");
    });
    expect(controls.current).toMatchObject({ monitorState: "busy", monitorBusyAction: "start", monitorProgress: null });
    // A second pick while the first runs does nothing.
    await act(() => controls.current.selectHarness("trae"));
    fake.handle("monitor_status", () => status(true, "claude"));
    written.resolve(null);
    await act(() => done);
    expect(commands(fake, "monitor_set_mode").map((c) => c.args)).toEqual([{ mode: "claude" }]);
    expect(toastTexts()).toEqual(["success: 已切换到 Claude"]);
    expect(controls.current).toMatchObject({ monitorState: "on", monitorMode: "claude", monitorBusyAction: null });
  });

  it("picking the running harness again stops the monitor, without a success toast", async () => {
    nativeMonitor({ running: true, mode: "claude" });
    renderProvider(client);
    await flush();
    const stopping = deferred();
    fake.handle("monitor_set_mode", async () => {
      await stopping.promise;
      return status(false, "off");
    });
    let done!: Promise<void>;
    act(() => {
      done = controls.current.selectHarness("claude");
    });
    expect(controls.current).toMatchObject({ monitorState: "busy", monitorBusyAction: "stop" });
    fake.handle("monitor_status", () => status(false, "off"));
    stopping.resolve(null);
    await act(() => done);
    expect(commands(fake, "monitor_set_mode").map((c) => c.args)).toEqual([{ mode: "off" }]);
    expect(toastTexts()).toEqual([]);
    expect(controls.current).toMatchObject({ monitorState: "off", monitorMode: "off" });
  });

  it.each([
    ["trae", "trae", "已切换到 Trae"],
    ["", "codex", "已切换到 Codex"],
  ])("picking auto again while following %j pins %s", async (followed, target, text) => {
    nativeMonitor({ running: true, mode: "auto" });
    client.liveAnswer = () => live({ harness: followed });
    renderProvider(client);
    await flush();
    expect(controls.current.liveHarness).toBe(followed);
    await pick("auto");
    expect(commands(fake, "monitor_set_mode").map((c) => c.args)).toEqual([{ mode: target }]);
    expect(toastTexts()).toEqual([`success: ${text}`]);
    expect(controls.current.monitorMode).toBe(target);
  });

  it("switching to auto says so and sends the last layer map again", async () => {
    nativeMonitor({ running: false, mode: "codex" });
    renderProvider(client);
    await flush();
    act(() => controls.current.updateHarnessMapping({ "3": "claude" }));
    await flush();
    await pick("auto");
    expect(toastTexts()).toEqual(["success: 自动模式：跟随键盘当前层切换"]);
    // Once when given, once after the switch, once when the live follow starts.
    expect(commands(fake, "monitor_push_mapping").map((c) => c.args)).toEqual(
      Array(3).fill({ mapping: { "3": "claude" } }),
    );
  });

  it("a failing switch shows its text and takes the state from a fresh status", async () => {
    nativeMonitor({ running: false, mode: "codex" });
    renderProvider(client);
    await flush();
    fake.handle("monitor_set_mode", () => Promise.reject("监控启动失败：端口被占用"));
    await pick("claude");
    expect(toastTexts()).toEqual(["error: 监控启动失败：端口被占用"]);
    expect(controls.current).toMatchObject({
      monitorState: "off",
      monitorMode: "codex",
      monitorBusyAction: null,
      monitorProgress: null,
    });
    expect(commands(fake, "monitor_status")).toHaveLength(2);

    fake.handle("monitor_status", () => Promise.reject("gone"));
    await pick("trae");
    expect(controls.current).toMatchObject({ monitorState: "off", monitorMode: "codex" });
  });

  it("a switch made before the start-up status answered is not overwritten by it", async () => {
    nativeMonitor({ running: false, mode: "codex" });
    const first = deferred();
    fake.handle("monitor_status", async () => {
      await first.promise;
      return status(false, "codex");
    });
    renderProvider(client);
    await flush();
    fake.handle("monitor_status", () => status(true, "claude"));
    await act(() => controls.current.selectHarness("claude"));
    expect(controls.current).toMatchObject({ monitorState: "on", monitorMode: "claude" });
    first.resolve(null);
    await flush();
    expect(controls.current).toMatchObject({ monitorState: "on", monitorMode: "claude" });
  });
});

describe("live follow", () => {
  it("keeps one read in flight, pauses 3 s after each, resends the map on each start and clears on leaving", async () => {
    client.liveAnswer = undefined;
    nativeMonitor({ running: true, mode: "auto" });
    renderProvider(client);
    await flush();
    expect(client.liveCalls).toBe(1);
    act(() => controls.current.updateHarnessMapping({ "3": "claude" }));
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(client.liveCalls).toBe(1);

    await act(async () => client.answer({ harness: "trae", layer: 3 }));
    expect(controls.current).toMatchObject({ liveHarness: "trae", liveLayer: 3 });
    await act(() => vi.advanceTimersByTimeAsync(2999));
    expect(client.liveCalls).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(client.liveCalls).toBe(2);

    // A failed read clears what it followed until the next good one.
    await act(async () => client.answer(new Error("refused")));
    expect(controls.current.liveHarness).toBe("");
    expect(controls.current.liveLayer).toBeUndefined();
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(client.liveCalls).toBe(3);

    // Leaving "on" clears what it followed at once; the read in flight is ignored when it completes.
    await act(async () => client.answer({ harness: "trae", layer: 3 }));
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(client.liveCalls).toBe(4);
    const stopped = deferred();
    fake.handle("monitor_set_mode", () => stopped.promise.then(() => status(false, "off")));
    fake.handle("monitor_status", () => status(false, "off"));
    let done!: Promise<void>;
    act(() => {
      done = controls.current.selectHarness("codex");
    });
    expect(controls.current).toMatchObject({ monitorState: "busy", liveHarness: "" });
    await act(async () => client.answer({ harness: "claude", layer: 5 }));
    expect(controls.current.liveHarness).toBe("");
    stopped.resolve(null);
    await act(() => done);
    expect(controls.current.monitorState).toBe("off");
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(client.liveCalls).toBe(4);
  });

  it("a turn to on, and a mode change while on, send the last map again", async () => {
    nativeMonitor({ running: false, mode: "codex" });
    renderProvider(client);
    await flush();
    act(() => controls.current.updateHarnessMapping({ "4": "deepseek" }));
    await flush();
    expect(commands(fake, "monitor_push_mapping")).toHaveLength(1);
    await act(() => controls.current.selectHarness("claude"));
    await flush();
    expect(commands(fake, "monitor_push_mapping")).toHaveLength(2);
    await act(() => controls.current.selectHarness("zcode"));
    await flush();
    expect(commands(fake, "monitor_push_mapping")).toHaveLength(3);
  });
});

describe("layer map", () => {
  it("an empty map is neither stored nor sent; a failed push says so", async () => {
    nativeMonitor({ running: false, mode: "codex" });
    renderProvider(client);
    await flush();
    act(() => controls.current.updateHarnessMapping({}));
    await flush();
    expect(commands(fake, "monitor_push_mapping")).toHaveLength(0);
    fake.handle("monitor_push_mapping", () => Promise.reject("磁盘已满"));
    act(() => controls.current.updateHarnessMapping({ "3": "claude" }));
    await flush();
    expect(toastTexts()).toEqual(["error: 层映射写入失败：磁盘已满"]);
  });
});

describe("floating settings", () => {
  it("wait for the first settings read; toggles use the stored settings with x and y null", async () => {
    nativeMonitor({ running: false, mode: "codex" });
    const stored = deferred();
    fake.handle("floating_get_config", async () => {
      await stored.promise;
      return { ...STORED_FLOATING_CONFIG };
    });
    fake.handle("floating_toggle", () => true);
    renderProvider(client);
    await flush();
    expect(controls.current.floatingReady).toBe(false);
    await act(() => controls.current.toggleFloating(true));
    act(() => controls.current.updateFloatingConfig({ showTokens: false }));
    expect(commands(fake, "floating_toggle")).toHaveLength(0);
    expect(commands(fake, "floating_set_config")).toHaveLength(0);

    stored.resolve(null);
    await flush();
    expect(controls.current).toMatchObject({
      floatingReady: true,
      floatingConfig: { alwaysOnTop: false, clickThrough: true, x: 40 },
    });
    await act(() => controls.current.toggleFloating(true));
    expect(commands(fake, "floating_toggle").map((c) => c.args)).toEqual([
      {
        open: true,
        config: { ...STORED_FLOATING_CONFIG, x: null, y: null },
      },
    ]);
    expect(controls.current.floatingOpen).toBe(true);
    expect(toastTexts()).toEqual(["success: 悬浮窗已显示"]);
    act(() => fake.emit("floating_closed", null));
    expect(controls.current.floatingOpen).toBe(false);
  });

  it("a second toggle while one runs does nothing; a failure says so", async () => {
    nativeMonitor({ running: false, mode: "codex" });
    const toggled = deferred<boolean>();
    fake.handle("floating_toggle", () => toggled.promise);
    renderProvider(client);
    await flush();
    let done!: Promise<void>;
    act(() => {
      done = controls.current.toggleFloating(true);
    });
    expect(controls.current.floatingBusy).toBe(true);
    await act(() => controls.current.toggleFloating(true));
    toggled.reject("Floating window is closed");
    await act(() => done);
    expect(commands(fake, "floating_toggle")).toHaveLength(1);
    expect(controls.current.floatingBusy).toBe(false);
    expect(toastTexts()).toEqual(["error: 悬浮窗打开失败： Floating window is closed"]);
  });

  it("changes reach the native side one at a time, in order, and only the newest reply is shown", async () => {
    nativeMonitor({ running: false, mode: "codex" });
    const replies: Array<ReturnType<typeof deferred>> = [];
    fake.handle("floating_set_config", (args) => {
      const reply = deferred();
      replies.push(reply);
      return reply.promise.then(() => (args as { config: object }).config);
    });
    renderProvider(client);
    await flush();
    act(() => controls.current.updateFloatingConfig({ alwaysOnTop: true }));
    act(() => controls.current.updateFloatingConfig({ clickThrough: false }));
    await flush();
    expect(commands(fake, "floating_set_config")).toHaveLength(1);
    expect(controls.current.floatingConfig).toMatchObject({ alwaysOnTop: true, clickThrough: false });

    await act(async () => replies[0].resolve(null));
    await flush();
    expect(commands(fake, "floating_set_config").map((c) => c.args)).toEqual([
      { config: expect.objectContaining({ alwaysOnTop: true, clickThrough: true, x: null, y: null }) },
      { config: expect.objectContaining({ alwaysOnTop: true, clickThrough: false, x: null, y: null }) },
    ]);
    // The first reply, older than the second change, did not take the second change back.
    expect(controls.current.floatingConfig.clickThrough).toBe(false);
    await act(async () => replies[1].resolve(null));
    await flush();
    expect(controls.current.floatingConfig).toMatchObject({ alwaysOnTop: true, clickThrough: false });
  });

  it("a failed change keeps the changed settings and says so", async () => {
    nativeMonitor({ running: false, mode: "codex" });
    fake.handle("floating_set_config", () => Promise.reject("No floating configuration directory"));
    renderProvider(client);
    await flush();
    act(() => controls.current.updateFloatingConfig({ showTokens: false }));
    await flush();
    expect(controls.current.floatingConfig.showTokens).toBe(false);
    expect(toastTexts()).toEqual(["error: 悬浮窗打开失败： No floating configuration directory"]);
  });
});

describe("outside the desktop program", () => {
  it("calls nothing native and reports both supports false", async () => {
    setBridge(previous);
    renderProvider(client);
    await flush();
    expect(controls.current).toMatchObject({ monitorSupported: false, floatingSupported: false, monitorState: "off" });
    act(() => controls.current.updateHarnessMapping({ "3": "claude" }));
    await act(() => controls.current.selectHarness("claude"));
    await act(() => controls.current.toggleFloating(true));
    expect(fake.calls).toEqual([]);
    expect(client.liveCalls).toBe(0);
    await expect(pushHarnessMapping({ "3": "claude" })).resolves.toBe(false);
  });
});
