import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { setBridge, type Bridge } from "../../src/bridge";
import { FakeBridge } from "../../src/bridge/fake";
import { MonitorClientContext } from "../../src/dashboard";
import { TokenCalendarModal } from "../../src/dashboard/tokens/TokenCalendarModal";
import { REFRESH_MS } from "../../src/dashboard/tokens/useHarnessHistory";
import { FakeMonitorClient, deferred } from "./support";

let client: FakeMonitorClient;
let previous: Bridge;
const q = (selector: string) => document.querySelector<HTMLElement>(selector);
const all = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const button = (name: string) => q(`button[aria-label="${name}"]`)!;
const buttonWithText = (label: string) => all("button").find((b) => b.textContent === label);
const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

function renderCalendar(open = true) {
  const onClose = vi.fn();
  const view = render(
    <MonitorClientContext.Provider value={client}>
      <TokenCalendarModal open={open} onClose={onClose} />
    </MonitorClientContext.Provider>,
  );
  return { ...view, onClose };
}

beforeEach(() => {
  // 15 January 2026; 1 January 2026 is a Thursday.
  vi.useFakeTimers({ now: new Date(2026, 0, 15, 10, 0, 0) });
  client = new FakeMonitorClient();
  previous = setBridge(new FakeBridge());
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.setAttribute("open", "");
  };
});
afterEach(() => {
  cleanup();
  setBridge(previous);
  vi.useRealTimers();
});

describe("TokenCalendarModal", { timeout: 30_000 }, () => {
  it("reads nothing while closed", async () => {
    renderCalendar(false);
    await act(() => vi.advanceTimersByTimeAsync(REFRESH_MS * 2));
    expect(client.historyReads).toBe(0);
  });

  it("draws the month: blanks before the first day, '-' for no entry, '0' for an entry without tokens", async () => {
    client.history = async () => ({
      "2026-01-02": { codex: 0 },
      "2026-01-15": { codex: 1200, claude: 30_000 },
      "2025-12-31": { trae: 5 },
    });
    renderCalendar();
    await flush();
    expect(q(".dv-token-calendar__month")?.textContent).toBe("2026年1月");
    expect(
      all(".dv-token-calendar__weekday")
        .map((w) => w.textContent)
        .join(""),
    ).toBe("日一二三四五六");
    expect(all(".dv-token-calendar__blank")).toHaveLength(4);
    const value = (key: string) => q(`button[aria-label^="${key} "] .dv-token-calendar__day-value`)?.textContent;
    expect(value("2026-01-01")).toBe("-");
    expect(value("2026-01-02")).toBe("0");
    expect(value("2026-01-15")).toBe("31.2k");
    expect(q(".dv-token-calendar__day--today")?.getAttribute("aria-label")).toBe("2026-01-15 31.2k");
    // The month's shares: Claude first, then Codex; the centre holds the month's sum.
    expect(all(".dv-token-calendar__legend li").map((li) => li.textContent)).toEqual([
      "Claude30.0k96%",
      "Codex1,2004%",
    ]);
    expect(q(".dv-donut__sum")?.textContent).toBe("31.2k");
    expect(q(".dv-donut__scope")?.textContent).toBe("本月");
    expect(q(".dv-donut")?.getAttribute("aria-label")).toBe("各 harness 用量占比");
  });

  it("a selected day scopes the shares; another month clears it; pressing it again keeps it", async () => {
    client.history = async () => ({ "2026-01-15": { codex: 1200, claude: 30_000 }, "2026-01-16": { trae: 7 } });
    renderCalendar();
    await flush();
    const day16 = () => q('button[aria-label^="2026-01-16 "]')!;
    act(() => day16().click());
    act(() => day16().click());
    expect(day16().getAttribute("aria-pressed")).toBe("true");
    expect(q(".dv-donut__scope")?.textContent).toBe("当日");
    expect(q(".dv-token-calendar__footer")?.textContent).toBe("2026-01-16 7Trae 7");
    act(() => button("下个月").click());
    expect(q(".dv-token-calendar__month")?.textContent).toBe("2026年2月");
    expect(q(".dv-token-calendar__footer")?.textContent).toBe("点击某天查看各 harness 分项");
    act(() => button("上个月").click());
    act(() => button("上个月").click());
    expect(q(".dv-token-calendar__month")?.textContent).toBe("2025年12月");
    expect(all('button[aria-pressed="true"]')).toHaveLength(0);
  });

  it("arrow keys move between days", async () => {
    client.history = async () => ({ "2026-01-15": { codex: 1 } });
    renderCalendar();
    await flush();
    const today = q('button[aria-label^="2026-01-15 "]')!;
    expect(today.tabIndex).toBe(0);
    today.focus();
    fireEvent.keyDown(today, { key: "ArrowDown" });
    expect(document.activeElement?.getAttribute("aria-label")).toMatch(/^2026-01-22 /);
    fireEvent.keyDown(document.activeElement!, { key: "End" });
    expect(document.activeElement?.getAttribute("aria-label")).toMatch(/^2026-01-31 /);
    fireEvent.keyDown(document.activeElement!, { key: "ArrowRight" });
    expect(document.activeElement?.getAttribute("aria-label")).toMatch(/^2026-01-31 /);
  });

  it("with no history at all it offers to turn the monitor on, and shows why that failed", async () => {
    client.history = () => Promise.reject(new Error("HTTP 503"));
    const bridge = new FakeBridge().handle("monitor_start", () => Promise.reject("监控启动失败：端口 9753 已被占用"));
    setBridge(bridge);
    renderCalendar();
    await flush();
    expect(q(".dv-token-calendar__notice--error p")?.textContent).toBe("读取监控数据失败，请确认监控在运行后重试。");
    expect(buttonWithText("重试")).toBeDefined();
    act(() => buttonWithText("打开任务监控")!.click());
    expect(buttonWithText("正在打开…")?.hasAttribute("disabled")).toBe(true);
    await flush();
    expect(bridge.calls.map((c) => c.command)).toEqual(["monitor_start"]);
    expect(q(".dv-token-calendar__start-error")?.textContent).toBe("监控启动失败：端口 9753 已被占用");

    // Started: the history is loaded again at once.
    bridge.handle("monitor_start", () => ({ installed: true, running: true, version: "", mode: "codex" }));
    client.history = async () => ({ "2026-01-15": { codex: 9 } });
    const reads = client.historyReads;
    act(() => buttonWithText("打开任务监控")!.click());
    await flush();
    expect(client.historyReads).toBe(reads + 1);
    expect(q(".dv-token-calendar__notice")).toBeNull();
  });

  it("outside the desktop program there is only the retry", async () => {
    setBridge(previous);
    client.history = () => Promise.reject(new Error("refused"));
    renderCalendar();
    await flush();
    expect(buttonWithText("打开任务监控")).toBeUndefined();
    expect(buttonWithText("重试")).toBeDefined();
  });

  it("a slow older load never replaces a newer one; a failed load keeps the last history", async () => {
    const loads: Array<ReturnType<typeof deferred<Record<string, Record<string, number>>>>> = [];
    client.history = () => {
      const d = deferred<Record<string, Record<string, number>>>();
      loads.push(d);
      return d.promise;
    };
    renderCalendar();
    await flush();
    await act(() => vi.advanceTimersByTimeAsync(REFRESH_MS));
    expect(loads).toHaveLength(2);
    await act(async () => loads[1].resolve({ "2026-01-15": { codex: 2 } }));
    await act(async () => loads[0].resolve({ "2026-01-15": { codex: 1 } }));
    const value = () => q('button[aria-label^="2026-01-15 "] .dv-token-calendar__day-value')?.textContent;
    expect(value()).toBe("2");
    await act(() => vi.advanceTimersByTimeAsync(REFRESH_MS));
    await act(async () => loads[2].reject(new Error("refused")));
    expect(value()).toBe("2");
    expect(q(".dv-token-calendar__notice")).toBeNull();
  });

  it("English: month title and weekdays", async () => {
    localStorage.setItem("ezadir-language", JSON.stringify("en"));
    const { LanguageProvider } = await import("../../src/i18n");
    client.history = async () => ({ "2026-01-15": { codex: 1 } });
    render(
      <LanguageProvider>
        <MonitorClientContext.Provider value={client}>
          <TokenCalendarModal open onClose={() => {}} />
        </MonitorClientContext.Provider>
      </LanguageProvider>,
    );
    await flush();
    expect(q(".dv-token-calendar__month")?.textContent).toBe("January 2026");
    expect(all(".dv-token-calendar__weekday").map((w) => w.textContent)).toEqual([
      "Sun",
      "Mon",
      "Tue",
      "Wed",
      "Thu",
      "Fri",
      "Sat",
    ]);
    localStorage.clear();
  });
});
