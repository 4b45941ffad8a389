import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DeviceEntry, TransportHandle } from "../../src/app/keyboardLink";
import {
  Reconnector,
  autoReconnectDisabled,
  pickReconnectCandidate,
  type ReconnectNotice,
} from "../../src/app/reconnect";

const entry = (id: string, over: Partial<DeviceEntry> = {}): DeviceEntry => ({
  label: id,
  id,
  kind: "studio",
  busyReason: null,
  connected: false,
  ...over,
});

describe("pickReconnectCandidate", () => {
  it.each([
    ["the first free studio port", [entry("a", { kind: "other" }), entry("b"), entry("c")], null, "b"],
    ["no busy or connected port", [entry("a", { busyReason: "x" }), entry("b", { connected: true })], null, null],
    ["the last port while listed free", [entry("p", { kind: "other" })], "p", "p"],
    ["not the last port when it is gone from the list", [], "/dev/ttyACM0", null],
    ["not the last port when it is busy now", [entry("p", { kind: "busy", busyReason: "占用" })], "p", null],
  ])("%s", (_name, list, last, expected) => {
    expect(pickReconnectCandidate(list as DeviceEntry[], last as string | null)).toBe(expected);
  });

  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", true],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", false],
  ])("automatic reconnection off for %s: %s", (ua, off) => {
    expect(autoReconnectDisabled(ua)).toBe(off);
  });
});

function transport(): TransportHandle {
  return {
    label: "USB",
    abortController: new AbortController(),
    readable: new ReadableStream(),
    writable: new WritableStream(),
  };
}

function rig(
  over: {
    list?: () => Promise<DeviceEntry[]>;
    connect?: () => Promise<boolean>;
    autoDisabled?: boolean;
    enabled?: boolean;
    endedByUser?: () => boolean;
  } = {},
) {
  const notices: Array<[number, ReconnectNotice]> = [];
  const opened: string[] = [];
  let devices: DeviceEntry[] = [];
  const start = Date.now();
  const r = new Reconnector({
    enabled: over.enabled ?? true,
    autoDisabled: over.autoDisabled ?? false,
    now: () => Date.now(),
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    channel: () => ({
      listDevices: over.list ?? (async () => devices),
      lastId: async () => null,
      open: async (e) => {
        opened.push(e.id);
        return transport();
      },
      label: "USB",
    }),
    connectFlow: async (_t, onSuccess) => {
      const ok = over.connect ? await over.connect() : true;
      if (ok) onSuccess();
      return ok;
    },
    notify: (n) => notices.push([Date.now() - start, n]),
    endedByUser: over.endedByUser ?? (() => false),
  });
  return { r, notices, opened, setDevices: (d: DeviceEntry[]) => (devices = d) };
}

describe("Reconnector", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("does nothing before the first connection or after the user disconnected", async () => {
    const { r, notices } = rig();
    r.evaluate(false);
    await vi.advanceTimersByTimeAsync(5000);
    r.evaluate(true);
    r.markUserDisconnected();
    r.evaluate(false);
    await vi.advanceTimersByTimeAsync(70000);
    expect(notices).toEqual([]);
  });

  it.each([
    ["before a try", false],
    ["while a try lists the ports", true],
  ])("drops the cycle unseen when the lost link turns out to be the user's %s", async (_, whileListing) => {
    let byUser = false;
    const list = async () => {
      if (whileListing) byUser = true;
      return [entry("/dev/ttyACM1")];
    };
    const { r, notices, opened } = rig({ endedByUser: () => byUser, list });
    r.evaluate(true);
    r.evaluate(false);
    if (!whileListing) byUser = true;
    await vi.advanceTimersByTimeAsync(70000);
    r.evaluate(false); // a language change
    await vi.advanceTimersByTimeAsync(70000);
    expect(opened).toEqual([]);
    expect(notices).toEqual([]);
  });

  it("announces after the first failed try, reconnects when the keyboard comes back", async () => {
    const { r, notices, opened, setDevices } = rig();
    r.evaluate(true);
    r.evaluate(false);
    await vi.advanceTimersByTimeAsync(1499);
    expect(notices).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(notices).toEqual([[1500, "reconnecting"]]);
    setDevices([entry("/dev/ttyACM1")]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(opened).toEqual(["/dev/ttyACM1"]);
    expect(notices.map((n) => n[1])).toEqual(["reconnecting", "reconnected"]);
  });

  it("pauses after a minute without a port", async () => {
    const { r, notices } = rig();
    r.evaluate(true);
    r.evaluate(false);
    await vi.advanceTimersByTimeAsync(120000);
    expect(notices.map((n) => n[1])).toEqual(["reconnecting", "reconnectPaused"]);
    expect(notices[1][0]).toBeGreaterThanOrEqual(60000);
    expect(notices[1][0]).toBeLessThan(62000);
  });

  it("keeps trying while the handshake fails and treats a failed listing as no port", async () => {
    let calls = 0;
    const { r, notices, opened } = rig({
      list: async () => {
        calls++;
        if (calls === 1) throw new Error("cannot list");
        return [entry("k")];
      },
      connect: async () => calls >= 3,
    });
    r.evaluate(true);
    r.evaluate(false);
    await vi.advanceTimersByTimeAsync(1500 + 2000 + 2000);
    expect(opened).toEqual(["k", "k"]);
    expect(notices.map((n) => n[1])).toEqual(["reconnecting", "reconnected"]);
  });

  it("stops when a connection is made elsewhere and restarts its minute on a language change", async () => {
    const { r, notices } = rig();
    r.evaluate(true);
    r.evaluate(false);
    await vi.advanceTimersByTimeAsync(40000);
    r.evaluate(false);
    await vi.advanceTimersByTimeAsync(40000);
    expect(notices.filter((n) => n[1] === "reconnectPaused")).toEqual([]);
    r.evaluate(true);
    await vi.advanceTimersByTimeAsync(100000);
    expect(notices.map((n) => n[1])).toEqual(["reconnecting", "reconnecting"]);
  });

  it("aborts a transport that opened after the cycle was cancelled", async () => {
    const t = transport();
    let release: (v: TransportHandle) => void = () => {};
    const r = new Reconnector({
      enabled: true,
      autoDisabled: false,
      now: () => Date.now(),
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
      channel: () => ({
        listDevices: async () => [entry("k")],
        lastId: async () => null,
        open: () => new Promise((resolve) => (release = resolve)),
        label: "USB",
      }),
      connectFlow: vi.fn(),
      notify: vi.fn(),
      endedByUser: () => false,
    });
    r.evaluate(true);
    r.evaluate(false);
    await vi.advanceTimersByTimeAsync(1500);
    r.cancel();
    release(t);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.abortController.signal.reason).toBe("reconnect-cancelled");
  });

  it("only says so on macOS and stays quiet outside the desktop program", async () => {
    const mac = rig({ autoDisabled: true });
    mac.r.evaluate(true);
    mac.r.evaluate(false);
    await vi.advanceTimersByTimeAsync(10000);
    expect(mac.notices.map((n) => n[1])).toEqual(["reconnectManual"]);
    expect(mac.opened).toEqual([]);

    const browser = rig({ enabled: false });
    browser.r.evaluate(true);
    browser.r.evaluate(false);
    await vi.advanceTimersByTimeAsync(10000);
    expect(browser.notices).toEqual([]);
  });
});
