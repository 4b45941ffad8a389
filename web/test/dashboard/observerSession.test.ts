import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge, type Bridge } from "../../src/bridge";
import { FakeBridge } from "../../src/bridge/fake";
import { ObserverSession, TRAE_POLL_MS } from "../../src/dashboard/observers/observerSession";
import { translate } from "../../src/i18n";
import { deferred } from "./support";

let fake: FakeBridge;
let previous: Bridge;
const toasts: string[] = [];
const session = () =>
  new ObserverSession({
    current: () => ({ t: (key) => translate("zh", key), showToast: (m) => void toasts.push(m), onDone: () => {} }),
  });
const statusReads = () => fake.calls.filter((c) => c.command === "trae_observer_status").length;
const trae = { supported: true, installed: true, active: true, shortcutInstalled: false, exePath: null };

beforeEach(() => {
  vi.useFakeTimers();
  fake = new FakeBridge().handle("deepseek_observer_status", () => Promise.reject("no"));
  previous = setBridge(fake);
  toasts.length = 0;
});
afterEach(() => {
  setBridge(previous);
  vi.useRealTimers();
});

describe("the observer session", () => {
  it("polls an installed Trae observer only while attached, and a reply after the end changes nothing", async () => {
    fake.handle("trae_observer_status", () => trae);
    const s = session();
    const detach = s.attach(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(s.state.get().trae.status).toEqual(trae);
    expect(s.state.get().deepseek.readError).toBe("no");
    await vi.advanceTimersByTimeAsync(TRAE_POLL_MS);
    expect(statusReads()).toBe(2);
    const late = deferred<typeof trae>();
    fake.handle("trae_observer_status", () => late.promise);
    await vi.advanceTimersByTimeAsync(TRAE_POLL_MS);
    detach();
    late.resolve({ ...trae, installed: false });
    await vi.advanceTimersByTimeAsync(TRAE_POLL_MS * 3);
    expect(statusReads()).toBe(3);
    expect(s.state.get().trae.status).toEqual(trae);
  });

  it("reads nothing outside the desktop program", async () => {
    const s = session();
    s.attach(false);
    await vi.advanceTimersByTimeAsync(TRAE_POLL_MS * 2);
    expect(fake.calls).toEqual([]);
    await s.traeStartOrRemove(true);
    expect(fake.calls).toEqual([]);
    expect(toasts).toEqual([]);
  });
});
