import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { ToastProvider, useToast, type ToastKind } from "../../src/app/ui/Toasts";
import { LanguageProvider } from "../../src/i18n";

let show: ReturnType<typeof useToast>["showToast"] = () => {};
function Grab() {
  show = useToast().showToast;
  return null;
}

const messages = () => screen.queryAllByText(/^m\d$/).map((e) => e.textContent);

describe("toasts", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    render(
      <ToastProvider>
        <Grab />
      </ToastProvider>,
    );
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("shows every toast at once, oldest first, and each leaves on its own clock", async () => {
    act(() => show("m1", "error"));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    act(() => show("m2", "error"));
    act(() => show("m3", "success"));
    act(() => show("m4", "info", { sticky: true }));
    expect(messages()).toEqual(["m1", "m2", "m3", "m4"]);
    await act(() => vi.advanceTimersByTimeAsync(2999));
    expect(messages()).toEqual(["m1", "m2", "m3", "m4"]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(messages()).toEqual(["m1", "m2", "m4"]);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(messages()).toEqual(["m2", "m4"]);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(messages()).toEqual(["m4"]);
    await act(() => vi.advanceTimersByTimeAsync(600000));
    expect(messages()).toEqual(["m4"]);
    act(() => screen.getByRole("button", { name: "关闭" }).click());
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(messages()).toEqual([]);
  });

  it.each([
    ["error", "alert"],
    ["success", "status"],
    ["info", "status"],
  ] as Array<[ToastKind, string]>)("a %s toast is announced as %s", (kind, role) => {
    act(() => show("m9", kind));
    expect(screen.getByText("m9").closest(".dv-toast")?.getAttribute("role")).toBe(role);
  });

  it("names its close button in the page's language", () => {
    cleanup();
    localStorage.clear();
    render(
      <LanguageProvider defaultLang="en">
        <ToastProvider>
          <Grab />
        </ToastProvider>
      </LanguageProvider>,
    );
    act(() => show("m5", "info"));
    expect(screen.getByRole("button", { name: "Close" })).toBeTruthy();
  });

  it("does nothing outside a provider", () => {
    cleanup();
    render(<Grab />);
    expect(() => show("lost")).not.toThrow();
  });
});
