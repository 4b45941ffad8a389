import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge, type Bridge } from "../../src/bridge";
import { FakeBridge } from "../../src/bridge/fake";
import { ConnectionStore } from "../../src/app/connect/connectionStore";
import { RESCAN_EVERY_MS, RESCAN_FOR_MS } from "../../src/app/connect/deviceScan";
import type { DeviceEntry } from "../../src/app/keyboardLink";
import { fakeLink, studioPort } from "./fakeLink";
import { call_rpc, connect } from "../../src/rpc/client";
import { memoryTransport } from "../rpc/memory_transport";

let previous: Bridge;
let fake: FakeBridge;
beforeEach(() => {
  vi.useFakeTimers();
  fake = new FakeBridge().handle("serial_driver_issue", () => false).handle("serial_repair_needed", () => false);
  previous = setBridge(fake);
});
afterEach(() => {
  setBridge(previous);
  vi.useRealTimers();
});

function makeStore(devices: DeviceEntry[] = []) {
  const rig = fakeLink(devices);
  const toasts: string[] = [];
  const store = new ConnectionStore({
    link: rig.link,
    native: true,
    userAgent: "",
    t: (key) => key,
    showToast: (message) => void toasts.push(message),
    onConnectionCleared: () => {},
  });
  let scans = 0;
  const scan = { failure: null as string | null };
  const { list, connect } = rig.link.transports[0].pick_and_connect!;
  const counted = () => {
    scans++;
    return scan.failure ? Promise.reject(scan.failure) : list();
  };
  const transports = [{ label: "有线.改键口", pick_and_connect: { list: counted, connect } }];
  return { store, rig, toasts, transports, scan, scans: () => scans };
}

describe("device list", () => {
  it("rescans every 2.5 s while the dialog is open, for 20 s at most, and stops when a free keyboard shows up", async () => {
    const { store, rig, transports, scans } = makeStore();
    const stop = store.devices.watchDialog(true, transports);
    await vi.advanceTimersByTimeAsync(RESCAN_EVERY_MS * 2);
    expect(scans()).toBe(3);
    rig.state.devices = [studioPort];
    await vi.advanceTimersByTimeAsync(RESCAN_EVERY_MS);
    expect(store.devices.state.get().items.map((i) => i.entry.id)).toEqual(["/dev/ttyACM1"]);
    await vi.advanceTimersByTimeAsync(RESCAN_FOR_MS);
    expect(scans()).toBe(4);
    stop();

    rig.state.devices = [];
    const again = store.devices.watchDialog(true, transports);
    await vi.advanceTimersByTimeAsync(RESCAN_FOR_MS * 2);
    expect(scans()).toBe(4 + 1 + RESCAN_FOR_MS / RESCAN_EVERY_MS);
    again();
  });

  it("keeps the previous list and says why when a scan fails", async () => {
    const { store, toasts, transports, scan } = makeStore([studioPort]);
    const stop = store.devices.watchDialog(true, transports);
    await vi.advanceTimersByTimeAsync(0);
    scan.failure = "扫描失败";
    expect(await store.devices.scan()).toBeNull();
    expect(store.devices.state.get()).toMatchObject({ scanError: "扫描失败", scanning: false });
    expect(store.devices.state.get().items.map((i) => i.entry.id)).toEqual(["/dev/ttyACM1"]);
    expect(toasts).toEqual(["扫描失败"]);
    stop();
  });

  it("reads the list again after a failed handshake, over a scan that saw the port connected during it", async () => {
    const { store, rig, transports } = makeStore([studioPort]);
    const stop = store.devices.watchDialog(true, transports);
    await vi.advanceTimersByTimeAsync(0);
    const [item] = store.devices.state.get().items;
    await store.devices.choose(item, async () => {
      // The window regains focus while the link is open for the handshake, which then fails and closes it.
      rig.state.devices = [{ ...studioPort, connected: true }];
      void store.devices.scan();
      rig.state.devices = [studioPort];
      return false;
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(store.devices.state.get().items.map((i) => i.entry)).toEqual([studioPort]);
    expect(store.devices.state.get()).toMatchObject({ selected: null, scanning: false });
    stop();
  });

  it("switching to another channel empties the list at once and drops the old channel's scan still running", async () => {
    const { store, rig, transports } = makeStore([studioPort]);
    store.devices.watchDialog(true, transports);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.devices.state.get().items).toHaveLength(1);

    let release: (list: DeviceEntry[]) => void = () => {};
    const slow = [
      {
        label: "有线.改键口",
        pick_and_connect: {
          list: () => new Promise<DeviceEntry[]>((r) => (release = r)),
          connect: rig.link.transports[0].pick_and_connect!.connect,
        },
      },
    ];
    const ble: DeviceEntry = { ...studioPort, id: '{"Unix":[1]}', kind: "other" };
    const bluetooth = [
      {
        label: "蓝牙",
        channel: "bluetooth" as const,
        pick_and_connect: { list: async () => [ble], connect: rig.link.transports[1].pick_and_connect!.connect },
      },
    ];
    store.devices.watchDialog(true, slow);
    store.devices.setChannel("bluetooth");
    expect(store.devices.state.get().items).toEqual([]);
    store.devices.watchDialog(true, bluetooth);
    await vi.advanceTimersByTimeAsync(0);
    release([studioPort]);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.devices.state.get().items.map((i) => i.entry.id)).toEqual([ble.id]);
    expect(store.devices.state.get().scanning).toBe(false);
  });
});

describe("repair flags", () => {
  it("drops an answer overtaken by a newer question or by the dialog closing", async () => {
    const { store } = makeStore();
    let answer!: (v: boolean) => void;
    fake.handle("serial_driver_issue", () => new Promise<boolean>((resolve) => (answer = resolve)));
    store.repairs.askFlags(true);
    store.repairs.askFlags(false);
    answer(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.repairs.state.get().driverIssue).toBe(false);

    fake.handle("serial_driver_issue", () => true);
    store.repairs.askFlags(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.repairs.state.get().driverIssue).toBe(true);
  });

  it("shows the repair's report, asks again and rescans; a failed launch clears the note", async () => {
    const { store, transports, scans, toasts } = makeStore();
    store.devices.watchDialog(false, transports);
    fake.handle("serial_repair_ghosts", () => "removed 2\nDone.").handle("serial_repair_needed", () => false);
    await store.repairs.repairGhosts();
    expect(store.repairs.state.get()).toMatchObject({
      repairNote: { text: "removed 2\nDone." },
      repairNeeded: false,
      repairRunning: false,
    });
    expect(scans()).toBe(2);

    fake.handle("serial_repair_ghosts", () => Promise.reject("no pkexec"));
    await store.repairs.repairGhosts();
    expect(store.repairs.state.get()).toMatchObject({ repairNote: null, repairRunning: false });
    expect(toasts).toEqual(["comRepairFailed"]);
  });
});

/**
 * The real handshake over in-memory links to one port: opening the port closes the link opened before,
 * as the desktop program does. `answers(n)` says whether the keyboard answers on the n-th link (from 1).
 */
function portStore(answers: (link: number) => boolean) {
  const toasts: string[] = [];
  let opened = 0;
  let live: ReturnType<typeof memoryTransport> | null = null;
  const open = async (entry: { id: string; label: string }) => {
    live?.unplug();
    const link = memoryTransport(entry.label);
    const n = ++opened;
    link.peer.onRequest = (request) => {
      if (!answers(n)) return;
      const lock = request.core?.getLockState === true;
      setTimeout(() => link.answer(request.requestId, lock ? { core: { getLockState: 1 } } : deviceInfo), 100);
    };
    live = link;
    return link.transport;
  };
  const rig = fakeLink([studioPort]);
  const link = {
    ...rig.link,
    connect: (transport, setters, signal, onFailure, onVersion) =>
      connect(transport, { ...setters, signal, onFailure, onVersion }),
    getLockState: async (conn) => (await call_rpc(conn, { core: { getLockState: true } })).core?.getLockState,
    channels: { serial: { ...rig.link.channels.serial, open } },
  } satisfies typeof rig.link;
  const store = new ConnectionStore({
    link,
    native: true,
    userAgent: "",
    t: (key) => key,
    showToast: (message) => void toasts.push(message),
    onConnectionCleared: () => {},
  });
  const transports = [{ label: "有线.改键口", pick_and_connect: { list: async () => [studioPort], connect: open } }];
  return { store, toasts, transports, opened: () => opened, unplug: () => live?.unplug() };
}

const deviceInfo = {
  core: { getDeviceInfo: { name: "Dorvalink K60", serialNumber: Uint8Array.of(0xa1), version: "2.3.1" } },
};

describe("connect flow", () => {
  beforeEach(() => {
    vi.spyOn(console, "debug").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  it("says only the outcome of the last choice when another is made during a handshake", async () => {
    const { store, toasts, transports, opened } = portStore((link) => link === 2);
    const stop = store.devices.watchDialog(true, transports);
    await vi.advanceTimersByTimeAsync(0);
    const [item] = store.devices.state.get().items;
    void store.devices.choose(item, store.session.connectFlow);
    await vi.advanceTimersByTimeAsync(300);
    // Chosen again (the dialog's row of another port does the same): opening the port closes the
    // first link, whose handshake then cannot be answered.
    void store.devices.choose(item, store.session.connectFlow);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(opened()).toBe(2);
    expect(store.session.state.get().connection.conn).not.toBeNull();
    expect(toasts).toEqual([]);
    stop();
  });

  it("still says that a keyboard chosen once did not answer", async () => {
    const { store, toasts, transports } = portStore(() => false);
    const stop = store.devices.watchDialog(true, transports);
    await vi.advanceTimersByTimeAsync(0);
    const [item] = store.devices.state.get().items;
    await Promise.all([store.devices.choose(item, store.session.connectFlow), vi.advanceTimersByTimeAsync(1_000)]);
    expect(store.session.state.get().connection.conn).toBeNull();
    expect(toasts).toEqual(["connectFailedNoAnswer"]);
    stop();
  });

  it("says nothing of the user's handshake that a reconnection attempt cut off, and reconnects", async () => {
    // The keyboard answers on the first link (the connection that is then lost) and on the third (the
    // reconnection attempt's), not on the second, the user's choice in the reopened dialog.
    const { store, toasts, transports, unplug } = portStore((link) => link !== 2);
    const detach = store.session.attach();
    const stop = store.devices.watchDialog(true, transports);
    await vi.advanceTimersByTimeAsync(0);
    const [item] = store.devices.state.get().items;
    await Promise.all([store.devices.choose(item, store.session.connectFlow), vi.advanceTimersByTimeAsync(1_000)]);
    expect(store.session.state.get().connection.conn).not.toBeNull();
    unplug();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(store.session.state.get().connection.conn).toBeNull();
    void store.devices.choose(item, store.session.connectFlow);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(store.session.state.get().connection.conn).not.toBeNull();
    expect(toasts).toEqual(["reconnected"]);
    stop();
    detach();
  });

  it("the page's disconnect ends the link for good, a later link lost by accident is looked for again", async () => {
    const { store, toasts, transports, opened, unplug } = portStore(() => true);
    const detach = store.session.attach();
    const stop = store.devices.watchDialog(true, transports);
    await vi.advanceTimersByTimeAsync(0);
    const [item] = store.devices.state.get().items;
    await Promise.all([store.devices.choose(item, store.session.connectFlow), vi.advanceTimersByTimeAsync(1_000)]);
    await store.session.disconnect();
    expect(store.session.state.get().connection.conn).toBeNull();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(opened()).toBe(1);

    await Promise.all([store.devices.choose(item, store.session.connectFlow), vi.advanceTimersByTimeAsync(1_000)]);
    unplug();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(opened()).toBe(3);
    expect(store.session.state.get().connection.conn).not.toBeNull();
    expect(toasts).toEqual(["reconnected"]);
    stop();
    detach();
  });
});
