import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { MonitorClientContext } from "../../src/dashboard";
import { HarnessTokenPanel, degradedSource, slotRow } from "../../src/dashboard/tokens/HarnessTokenPanel";
import { FakeMonitorClient, live } from "./support";

let client: FakeMonitorClient;
const q = (selector: string) => document.querySelector<HTMLElement>(selector);
const text = (selector: string) => q(selector)?.textContent ?? null;
const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const button = (name: string) => q(`button[aria-label="${name}"]`)!;

function renderPanel() {
  return render(
    <MonitorClientContext.Provider value={client}>
      <HarnessTokenPanel />
    </MonitorClientContext.Provider>,
  );
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 0, 15, 10, 0, 0) });
  client = new FakeMonitorClient();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("what the panel draws from a snapshot", () => {
  it("slots beyond the active count show none", () => {
    expect(slotRow(live({ win: 2, states: [1, 2, 0, 0] }))).toEqual([1, 2, 4, 4]);
    expect(slotRow(live({ win: 0 }))).toEqual([4, 4, 4, 4]);
    expect(slotRow(live({ win: 2.5, states: [0, 1, 2, 3] }))).toEqual([0, 1, 2, 4]);
  });

  it("only the shown harness's failing source is a degraded source", () => {
    const sources = {
      claude: { ok: false, error: "" },
      trae: { ok: false, error: "TRAE 未运行" },
      codex: { ok: true, error: "" },
    };
    expect(degradedSource(live({ harness: "claude", sources }))).toBe("claude: parse failed");
    expect(degradedSource(live({ harness: "trae", sources }))).toBe("trae: TRAE 未运行");
    expect(degradedSource(live({ harness: "codex", sources }))).toBeNull();
    expect(degradedSource(live({ harness: "constructor", sources }))).toBeNull();
  });
});

describe("HarnessTokenPanel", { timeout: 30_000 }, () => {
  it("says it is starting, then that the monitor is off, until a read succeeds", async () => {
    renderPanel();
    expect(text(".dv-token-panel__hint")).toBe("正在打开…");
    await act(async () => client.answer(new Error("refused")));
    expect(text(".dv-token-panel__hint")).toBe("任务监控未开启，无法统计 token。请先启动监控。");
    expect(q(".dv-status-dot")?.getAttribute("aria-label")).toBe("监控未运行");
    expect(q(".dv-token-panel__total")).toBeNull();
  });

  it("shows the snapshot; a failed read keeps its numbers but hides the slot row", async () => {
    renderPanel();
    await act(async () =>
      client.answer({
        mode: "auto",
        harness: "claude",
        layer: 3,
        win: 2,
        states: [1, 2, 0, 0],
        tokens_today: { claude: 5000 },
        tokens_today_new: { claude: 7000 },
        sources: { claude: { ok: false, error: "" } },
      }),
    );
    expect(text(".dv-token-panel__harness-name")).toBe("Claude");
    expect(text(".dv-token-panel__harness .dv-badge")).toBe("自动");
    expect(text(".dv-token-panel__total strong")).toBe("5,000");
    expect(text(".dv-token-panel__new")).toBe("新增 7,000（缓存命中 0）");
    const slots = [...document.querySelectorAll(".dv-slot-row__slot")].map((s) => s.getAttribute("aria-label"));
    expect(slots).toEqual(["K1 · 运行", "K2 · 完成", "K3 · 无", "K4 · 无"]);
    expect(text(".dv-slot-row__layer")).toBe("L3");
    expect(text(".dv-token-panel__degraded")).toBe("数据源异常： claude: parse failed");
    expect(q(".dv-status-dot")?.getAttribute("aria-label")).toBe("监控数据正常");

    await act(() => vi.advanceTimersByTimeAsync(3000));
    await act(async () => client.answer(new Error("refused")));
    expect(q(".dv-slot-row")).toBeNull();
    expect(text(".dv-token-panel__total strong")).toBe("5,000");
    expect(q(".dv-status-dot")?.getAttribute("aria-label")).toBe("监控未运行");
  });

  it.each([
    [{ harness: "qwen" }, "千问"],
    [{ harness: "", harness_label: "" }, "未连接"],
    [{ harness: "robot", harness_label: "Robot" }, "Robot"],
    [{ harness: "robot" }, "robot"],
  ])("the harness line of %j reads %s", async (wire, name) => {
    renderPanel();
    await act(async () => client.answer(wire));
    expect(text(".dv-token-panel__harness-name")).toBe(name);
  });

  it("aborts a read after 2.5 s and reads again 3 s after it ended, never two at once", async () => {
    renderPanel();
    expect(client.liveCalls).toBe(1);
    const first = client.pending[0];
    await act(() => vi.advanceTimersByTimeAsync(2499));
    expect(first.signal?.aborted).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(first.signal?.aborted).toBe(true);
    expect(client.pending).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(2999));
    expect(client.liveCalls).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(client.liveCalls).toBe(2);
    expect(client.pending).toHaveLength(1);
  });

  it("the refresh button restarts the read at once, reloads the history and says so for a while", async () => {
    renderPanel();
    await flush();
    const history = client.historyReads;
    const first = client.pending[0];
    act(() => button("重试").click());
    await flush();
    expect(first.signal?.aborted).toBe(true);
    expect(client.liveCalls).toBe(2);
    expect(client.historyReads).toBe(history + 1);
    expect(text(".dv-token-panel__flash")).toBe("刷新中…");
    await act(() => vi.advanceTimersByTimeAsync(1200));
    expect(text(".dv-token-panel__flash")).toBe("✓ 已刷新");
    await act(() => vi.advanceTimersByTimeAsync(1600));
    expect(q(".dv-token-panel__flash")).toBeNull();
  });

  it("the expanded table lists the shown harness and those with tokens today or this month", async () => {
    client.history = async () => ({ "2026-01-02": { trae: 40_000 }, "2025-12-31": { zcode: 9 } });
    renderPanel();
    await act(async () => client.answer({ harness: "claude", tokens_today: { codex: 12, deepseek: 0 } }));
    act(() => button("展开各 harness 明细").click());
    const rows = [...document.querySelectorAll(".dv-token-panel__table tbody tr")].map((r) =>
      [...r.children].map((c) => c.textContent),
    );
    expect(rows).toEqual([
      ["Codex", "12", "-"],
      ["Claude", "-", "-"],
      ["Trae", "-", "40.0k"],
    ]);
    expect(q(".dv-token-panel__current")?.textContent).toContain("Claude");
    expect(button("收起").getAttribute("aria-expanded")).toBe("true");
  });
});
