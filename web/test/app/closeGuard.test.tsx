import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { setBridge, type Bridge } from "../../src/bridge";
import { FakeBridge } from "../../src/bridge/fake";
import { CLOSE_REQUESTED_EVENT, answerCloseRequest, useCloseGuard } from "../../src/app/closeGuard";
import { LanguageProvider } from "../../src/i18n";
import { en } from "../../src/i18n/en";
import { zh } from "../../src/i18n/zh";

describe("answerCloseRequest", () => {
  it.each([
    { unsaved: false, confirmed: true, answers: ["quit"], asked: false },
    { unsaved: true, confirmed: true, answers: ["asking", "quit"], asked: true },
    { unsaved: true, confirmed: false, answers: ["asking", "stay"], asked: true },
  ])("unsaved $unsaved, confirmed $confirmed: $answers", async ({ unsaved, confirmed, answers, asked }) => {
    const log: string[] = [];
    let settled = 0;
    await answerCloseRequest({
      unsaved: () => unsaved,
      // The question holds the page: the native side must already have heard "asking" by then.
      confirm: () => {
        log.push(`confirm after ${settled} settled`);
        return confirmed;
      },
      answer: async (a) => {
        log.push(a);
        await Promise.resolve();
        settled++;
      },
    });
    expect(log.filter((l) => !l.startsWith("confirm"))).toEqual(answers);
    expect(log.filter((l) => l.startsWith("confirm"))).toEqual(asked ? ["confirm after 1 settled"] : []);
  });
});

describe("useCloseGuard", () => {
  let fake: FakeBridge;
  let previous: Bridge;
  beforeEach(() => {
    fake = new FakeBridge().handle("main_window_close_answer", () => null);
    previous = setBridge(fake);
  });
  afterEach(() => {
    cleanup();
    setBridge(previous);
    localStorage.clear();
    vi.restoreAllMocks();
  });

  const wrapper = ({ children }: { children: ReactNode }) => <LanguageProvider>{children}</LanguageProvider>;
  const answers = () => fake.calls.filter((c) => c.command === "main_window_close_answer").map((c) => c.args);

  it.each([
    { lang: "en", text: en.quitUnsavedConfirm },
    { lang: "zh", text: zh.quitUnsavedConfirm },
  ])("asks in the page's language ($lang) and a cancel keeps the window", async ({ lang, text }) => {
    localStorage.setItem("ezadir-language", lang);
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    renderHook(() => useCloseGuard(() => true), { wrapper });
    await act(async () => {});
    await act(async () => fake.emit(CLOSE_REQUESTED_EVENT, null));
    expect(confirm).toHaveBeenCalledWith(text);
    expect(answers()).toEqual([{ answer: "asking" }, { answer: "stay" }]);
  });

  it("quits at once, without asking, when nothing is unsaved", async () => {
    const confirm = vi.spyOn(window, "confirm");
    renderHook(() => useCloseGuard(() => false), { wrapper });
    await act(async () => {});
    await act(async () => fake.emit(CLOSE_REQUESTED_EVENT, null));
    expect(confirm).not.toHaveBeenCalled();
    expect(answers()).toEqual([{ answer: "quit" }]);
  });

  it("stops listening when the page unmounts", async () => {
    const { unmount } = renderHook(() => useCloseGuard(() => false), { wrapper });
    await act(async () => {});
    expect(fake.listenerCount(CLOSE_REQUESTED_EVENT)).toBe(1);
    unmount();
    expect(fake.listenerCount(CLOSE_REQUESTED_EVENT)).toBe(0);
  });
});
