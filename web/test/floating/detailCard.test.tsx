import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { setBridge, type Bridge } from "../../src/bridge";
import { FakeBridge } from "../../src/bridge/fake";
import { cardTexts, FloatingDetailCard } from "../../src/floating/card/FloatingDetailCard";
import { FloatingDetailWindow } from "../../src/floating/card/FloatingDetailWindow";
import type { FloatingDetailModel, FloatingDetailView } from "../../src/floating/detailView";
import { translate, type TextKey } from "../../src/i18n";

// Waits follow the page; the limit is for a busy machine, not a speed requirement.
const eventually = <T,>(check: () => T) => vi.waitFor(check, { timeout: 30_000 });

const zh = (key: TextKey) => translate("zh", key);
const model = (m: Partial<FloatingDetailModel> = {}): FloatingDetailModel => ({
  slot: 0,
  harness: "Claude",
  state: 1,
  showTokens: true,
  monitorError: false,
  ...m,
});
const view = (m: Partial<FloatingDetailModel> = {}, v: Partial<FloatingDetailView> = {}): FloatingDetailView => ({
  rect: { x: 6, y: 6, width: 264, height: 264 },
  visible: true,
  focusRequested: false,
  opaque: false,
  model: model(m),
  ...v,
});

describe("card texts", () => {
  afterEach(cleanup);
  const grouped = (n: number) => n.toLocaleString("en-US");
  it.each([
    [
      "an empty slot",
      model({ slot: 2, state: 4, statusUpdated: "2026-01-02 10:00:00" }),
      {
        label: "任务 3",
        activity: "此位置暂无任务。",
        project: "未获取",
        timeLabel: "状态刷新",
        time: "2026-01-02 10:00:00",
      },
    ],
    [
      "a monitor that does not answer",
      model({ monitorError: true, tokens: 5, updated: "x" }),
      { activity: "监控未运行", time: "未获取", tokens: "\u2014" },
    ],
    [
      "a task with its own time",
      model({ updated: "10:01", statusUpdated: "10:02", activity: "Editing", tokens: 1234567 }),
      { timeLabel: "最近动态", time: "10:01", activity: "Editing", tokens: "1,234,567" },
    ],
    ["no token count", model({ tokens: -1 }), { tokens: "\u2014", activity: "监控暂未提供此任务的最近动作。" }],
  ])("%s", (_case, m, expected) => {
    expect(cardTexts(m, zh, grouped)).toMatchObject(expected);
  });

  it("renders outside text as text and leaves the tokens row out when asked", () => {
    render(
      <FloatingDetailCard
        view={view({ title: "<img src=x onerror=alert(1)>", showTokens: false })}
        action={() => {}}
      />,
    );
    expect(screen.getByRole("heading").textContent).toBe("<img src=x onerror=alert(1)>");
    expect(document.querySelector("img")).toBeNull();
    expect(screen.queryByText("此 Harness 今日 Token")).toBeNull();
  });
});

describe("card actions", () => {
  afterEach(cleanup);
  it("raises enter, leave, focus, blur and dismiss, but no blur between its own buttons", () => {
    const seen: string[] = [];
    render(
      <>
        <FloatingDetailCard view={view()} action={(a) => seen.push(a)} />
        <button type="button">outside</button>
      </>,
    );
    const card = screen.getByRole("dialog");
    fireEvent.pointerEnter(card);
    fireEvent.pointerLeave(card);
    const left = screen.getByRole("button", { name: "吸附到左侧" });
    const top = screen.getByRole("button", { name: "吸附到顶部" });
    act(() => left.focus());
    act(() => top.focus());
    act(() => screen.getByRole("button", { name: "outside" }).focus());
    fireEvent.keyDown(card, { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "打开客户端窗口" }));
    fireEvent.click(screen.getByRole("button", { name: "关闭悬浮窗" }));
    fireEvent.click(top);
    expect(seen).toEqual(["enter", "leave", "focus", "blur", "dismiss", "open-client", "close", "top"]);
  });
});

describe("card window", () => {
  let fake: FakeBridge;
  let previous: Bridge;
  let stored: unknown;
  beforeEach(() => {
    stored = null;
    fake = new FakeBridge().handle("floating_get_detail", () => stored).handle("floating_detail_action", () => null);
    previous = setBridge(fake);
  });
  afterEach(() => {
    cleanup();
    setBridge(previous);
  });
  const actions = () =>
    fake.calls.filter((c) => c.command === "floating_detail_action").map((c) => c.args as Record<string, unknown>);
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));

  it("reads the stored request once, reports it ready, then fades the card in", async () => {
    stored = { revision: 4, frame: { x: 0, y: 0, width: 276, height: 276 }, view: view({ theme: "dark" }) };
    render(<FloatingDetailWindow />);
    await eventually(() => expect(screen.getByRole("dialog").getAttribute("data-visible")).toBe("true"));
    expect(actions()).toEqual([{ action: "ready", revision: 4 }]);
    expect(document.documentElement.dataset.theme).toBe("dark");
    act(() => fake.emit("floating-detail-update", null));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("lets an event win over the late initial read and focuses the card when asked", async () => {
    let answer!: (value: unknown) => void;
    fake.handle("floating_get_detail", () => new Promise((r) => (answer = r)));
    render(<FloatingDetailWindow />);
    await act(() => Promise.resolve());
    act(() =>
      fake.emit("floating-detail-update", {
        revision: 2,
        frame: { x: 0, y: 0, width: 276, height: 276 },
        view: view({}, { focusRequested: true }),
      }),
    );
    await act(async () => answer(null));
    await eventually(() => expect(document.activeElement?.getAttribute("aria-label")).toBe("吸附到左侧"));
    expect(screen.getByRole("dialog")).toBeTruthy();
    // The focus moving into the card is itself relayed.
    expect(actions()).toEqual([
      { action: "ready-focus", revision: 2 },
      { action: "focus", revision: null },
    ]);
  });

  it("draws opaque on a screen without a compositor, as the capsule says with each request", () => {
    render(<FloatingDetailWindow />);
    const request = (opaque: boolean) => ({
      revision: 1,
      frame: { x: 0, y: 0, width: 276, height: 276 },
      view: view({}, { opaque }),
    });
    act(() => fake.emit("floating-detail-update", request(true)));
    expect(document.body.classList.contains("dv-floating-opaque")).toBe(true);
    act(() => fake.emit("floating-detail-update", request(false)));
    expect(document.body.classList.contains("dv-floating-opaque")).toBe(false);
  });

  it("keeps the previous visibility until the answer for a newer request arrives", async () => {
    const answers: Array<() => void> = [];
    fake.handle("floating_detail_action", () => new Promise((r) => answers.push(() => r(null))));
    render(<FloatingDetailWindow />);
    await act(() => Promise.resolve());
    const request = (revision: number, visible: boolean) => ({
      revision,
      frame: { x: 0, y: 0, width: 276, height: 276 },
      view: view({ title: `r${revision}` }, { visible }),
    });
    act(() => fake.emit("floating-detail-update", request(1, false)));
    act(() => fake.emit("floating-detail-update", request(2, true)));
    expect(screen.getByRole("heading").textContent).toBe("r2");
    await act(async () => answers[0]()); // the late answer for revision 1 changes nothing
    await act(frames);
    expect(screen.getByRole("dialog").getAttribute("data-visible")).toBe("false");
    await act(async () => answers[1]());
    await act(frames);
    expect(screen.getByRole("dialog").getAttribute("data-visible")).toBe("true");
  });
});

vi.setConfig({ testTimeout: 20000 });
