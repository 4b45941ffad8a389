import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { setBridge, type Bridge } from "../../src/bridge";
import { FakeBridge } from "../../src/bridge/fake";
import { OnboardingGuide, STORAGE_KEY, shouldShowGuide } from "../../src/setup/OnboardingGuide";

describe("shouldShowGuide", () => {
  const stored = (value: string | null) => () => value;
  const refusing = () => {
    throw new Error("SecurityError");
  };
  it.each([
    ["a first start in the program", true, false, stored(null), true],
    ["after it was finished", true, false, stored("1"), false],
    ["another stored value", true, false, stored("true"), true],
    ["a storage that refuses reads", true, false, refusing, true],
    ["a plain browser", false, false, stored(null), false],
    ["a plain browser with the preview", false, true, stored("1"), true],
    ["the preview after it was finished", true, true, stored("1"), true],
  ])("%s", (_name, inApp, preview, read, expected) => {
    expect(shouldShowGuide(inApp, preview, read)).toBe(expected);
  });
});

describe("OnboardingGuide", { timeout: 60_000 }, () => {
  let previous: Bridge;
  beforeEach(() => {
    previous = setBridge(new FakeBridge());
    localStorage.clear();
  });
  afterEach(() => {
    cleanup();
    setBridge(previous);
    vi.restoreAllMocks();
  });

  it("walks through four slides and is not shown again once finished", async () => {
    const { unmount } = render(<OnboardingGuide />);
    const dialog = screen.getByRole("dialog", { hidden: true });
    expect(dialog.getAttribute("aria-label")).toBe("连接键盘");
    expect(screen.getByText("1 / 4")).toBeTruthy();
    expect((screen.getByRole("button", { name: /上一步/, hidden: true }) as HTMLButtonElement).disabled).toBe(true);
    for (let i = 0; i < 3; i++)
      await act(async () => screen.getByRole("button", { name: /下一步/, hidden: true }).click());
    expect(screen.getByText("任务监控")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /下一步/, hidden: true })).toBeNull();
    await act(async () => screen.getByRole("button", { name: "第 2 步：修改按键", hidden: true }).click());
    expect(screen.getByText("修改按键")).toBeTruthy();
    await act(async () => screen.getByRole("button", { name: "跳过", hidden: true }).click());
    expect(screen.queryByRole("dialog", { hidden: true })).toBeNull();
    expect(localStorage.getItem(STORAGE_KEY)).toBe("1");
    unmount();
    render(<OnboardingGuide />);
    expect(screen.queryByRole("dialog", { hidden: true })).toBeNull();
  });

  it("names its dots by their step, and Escape skips it", async () => {
    render(<OnboardingGuide />);
    const dots = screen.getAllByRole("button", { name: /^第 \d 步：/, hidden: true });
    expect(dots.map((d) => d.getAttribute("aria-label"))).toEqual([
      "第 1 步：连接键盘",
      "第 2 步：修改按键",
      "第 3 步：添加预设层",
      "第 4 步：任务监控",
    ]);
    // The browser's Escape on a modal dialog: a cancel, or where it asks nobody, a close.
    for (const kind of ["cancel", "close"]) {
      cleanup();
      localStorage.clear();
      render(<OnboardingGuide />);
      const dialog = screen.getByRole("dialog", { hidden: true });
      await act(async () => void dialog.dispatchEvent(new Event(kind, { cancelable: true })));
      expect(screen.queryByRole("dialog", { hidden: true })).toBeNull();
      expect(localStorage.getItem(STORAGE_KEY)).toBe("1");
    }
  });

  it("is dismissed even when the storage refuses the write", async () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    render(<OnboardingGuide />);
    for (let i = 0; i < 3; i++)
      await act(async () => screen.getByRole("button", { name: /下一步/, hidden: true }).click());
    await act(async () => screen.getByRole("button", { name: "开始使用", hidden: true }).click());
    expect(screen.queryByRole("dialog", { hidden: true })).toBeNull();
  });
});
