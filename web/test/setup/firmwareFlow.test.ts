import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RpcConnectionHandle } from "../../src/rpc/client";
import type { RequestInit, RequestResponse } from "../../src/rpc/messages";
import { FirmwareFlow } from "../../src/setup/firmwareFlow";
import { backupStorageKey, pendingSettingsBackup } from "../../src/setup/settings_backup";
import { waitForDrive } from "../../src/setup/uf2_recovery";
import { B, FakeKeyboard, customizedKeyboard } from "./fakeKeyboard";
import { FakeDrive, fakeDownloads, manifest, settle } from "./fakeDrive";
import { memoryStorage } from "./memoryStorage";

const SERIAL = "d04b6001";
const CONN = { label: "USB" } as RpcConnectionHandle;

type Reboot = "drops" | "refuses" | "silent";

function harness(options: { kb?: FakeKeyboard; reboot?: Reboot } = {}) {
  const kb = options.kb ?? customizedKeyboard();
  const drive = new FakeDrive();
  const storage = memoryStorage();
  const d = fakeDownloads();
  const fetchManifest = vi.fn(async () => manifest());
  let reboot: Reboot = options.reboot ?? "drops";
  const rebootCalls: number[] = [];
  const call = async (request: RequestInit): Promise<RequestResponse> => {
    if (request.core && "rebootToBootloader" in request.core) {
      rebootCalls.push(Date.now());
      if (reboot === "drops") {
        setTimeout(() => (drive.present = true), 1_500);
        throw new Error("No response");
      }
      if (reboot === "silent")
        return new Promise((_, reject) => setTimeout(() => reject(new Error("RPC timeout")), 20_000));
      throw new Error("Meta error: 2");
    }
    return kb.call(request);
  };
  const closed: unknown[] = [];
  const flow = new FirmwareFlow({
    call: () => call,
    closeRequests: async (conn) => void closed.push(conn),
    storage,
    fetchManifest,
    download: d.download,
    hash: d.hash,
    write: drive.write,
    waitDrive: (ms) => waitForDrive(ms, true, drive.find),
    waitGone: (ms) => waitForDrive(ms, false, drive.find),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    now: () => new Date("2025-03-04T05:06:07.089Z"),
  });
  const ctx = {
    conn: CONN as RpcConnectionHandle | null,
    deviceSerial: SERIAL as string | null,
    currentVersion: "fw-20250101" as string | null,
    onUpdated: vi.fn(),
    onRestored: vi.fn(),
  };
  const apply = () => flow.setContext(ctx);
  apply();
  kb.serial = new Uint8Array([0xd0, 0x4b, 0x60, 0x01]);
  return {
    kb,
    drive,
    storage,
    flow,
    ctx,
    apply,
    closed,
    rebootCalls,
    fetchManifest,
    downloads: d.downloads,
    setReboot: (r: Reboot) => (reboot = r),
    state: () => flow.store.get(),
    /** Opens the dialog, lets the check finish and confirms the update. */
    async open() {
      flow.setOpen(true);
      await vi.advanceTimersByTimeAsync(0);
      flow.confirmReset();
    },
    /** The same, then the backup and the whole update run on the moving clock. */
    async start() {
      await this.open();
      return settle(flow.backupAndUpdate());
    },
  };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the update", () => {
  it("backs up, reboots, flashes both images, then restores the chosen layers and reads them back", async () => {
    const h = harness();
    h.flow.setOpen(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state()).toMatchObject({ phase: "result", manifest: { version: "fw-20250601" } });
    h.flow.confirmReset();
    await settle(h.flow.backupAndUpdate());
    expect(h.drive.writes).toEqual(["reset", "main"]);
    expect(h.closed).toEqual([CONN]);
    expect(h.state()).toMatchObject({ phase: "restorePrompt", mainPending: false, bootEntry: "waiting" });
    expect(h.ctx.onUpdated).toHaveBeenCalledWith("fw-20250601");
    const stored = pendingSettingsBackup(SERIAL, h.storage)!;
    expect(stored).toMatchObject({
      restoreReady: true,
      targetFirmwareVersion: "fw-20250601",
      firmwareVersion: "fw-20250101",
    });
    expect(stored.layers.map((l) => l.name)).toEqual(["Codex", "WorkBuddy", "Fn", "Media"]);

    // The keyboard comes back reset, with the new version.
    h.kb.factoryReset();
    h.kb.version = "fw-20250601";
    h.flow.toggleLayer(4);
    h.flow.toggleLayer(3);
    h.flow.toggleLayer(4);
    h.flow.toggleLayer(4);
    expect(h.state().chosen).toEqual([3, 4]);
    await settle(h.flow.restore());
    expect(h.state().phase).toBe("restored");
    expect(h.ctx.onRestored).toHaveBeenCalledTimes(1);
    expect(h.kb.layers.map((l) => l.name)).toEqual(["Base", "Fn", "Media", "Codex", "WorkBuddy"]);
    expect(pendingSettingsBackup(SERIAL, h.storage)?.restoreReady).toBe(false);
  });

  it("stops before touching the keyboard while it has unsaved edits", async () => {
    const h = harness();
    h.kb.unsaved = true;
    await h.start();
    expect(h.state()).toMatchObject({ phase: "backupFailed", message: "unsavedChanges" });
    expect(h.kb.writes()).toEqual([]);
    expect(h.rebootCalls).toEqual([]);
    expect(h.drive.writes).toEqual([]);
    expect(h.storage.map.size).toBe(0);
  });

  it("binds the knob key after three refused reboots, and writes it back when no drive comes", async () => {
    const h = harness({ reboot: "refuses" });
    const before = structuredClone(h.kb.layers[0].bindings[0]);
    await h.open();
    const done = h.flow.backupAndUpdate();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(h.rebootCalls).toHaveLength(3);
    expect(h.rebootCalls[2] - h.rebootCalls[0]).toBe(2_000);
    expect(h.state()).toMatchObject({ phase: "updating", step: "bootloader", bootEntry: "bound", boundKeyPosition: 0 });
    expect(h.kb.layers[0].bindings[0]).toEqual({ behaviorId: B.bootloader, param1: 0, param2: 0 });
    expect(h.kb.calls).not.toContain("saveChanges");
    await settle(done);
    expect(h.state()).toMatchObject({ phase: "error", errorKey: "noDrive", mainPending: false });
    expect(h.kb.layers[0].bindings[0]).toEqual(before);
  });

  it("spends three full time-outs and two pauses on a keyboard that never answers", async () => {
    const h = harness({ reboot: "silent" });
    await h.open();
    const done = h.flow.backupAndUpdate();
    await vi.advanceTimersByTimeAsync(61_900);
    expect(h.state().bootEntry).toBe("none");
    await vi.advanceTimersByTimeAsync(500);
    expect(h.state().bootEntry).toBe("bound");
    h.drive.present = true; // the user pressed the knob
    await settle(done);
    expect(h.state().phase).toBe("restorePrompt");
  });

  it("re-checks without a connection: says so, and still flashes a drive entered by hand", async () => {
    const h = harness({ reboot: "refuses" });
    await h.start();
    expect(h.state()).toMatchObject({ phase: "error", errorKey: "noDrive" });
    h.ctx.conn = null;
    h.apply();
    const retry = h.flow.runUpdate(true);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(h.state()).toMatchObject({ bootEntry: "failed", bootReason: "Keyboard connection unavailable." });
    await vi.advanceTimersByTimeAsync(100_000);
    h.drive.present = true;
    await settle(retry);
    expect(h.state().phase).toBe("restorePrompt");
    expect(h.drive.writes).toEqual(["reset", "main"]);
  });

  it("keeps the normal image pending across closing and reopening after a lost second drive", async () => {
    const h = harness();
    h.drive.noReturn = true;
    await h.start();
    expect(h.state()).toMatchObject({ phase: "error", errorKey: "noSecondDrive", mainPending: true });
    h.flow.setOpen(false);
    h.flow.setOpen(true);
    expect(h.state()).toMatchObject({ phase: "error", errorKey: "noSecondDrive", mainPending: true });
    expect(h.fetchManifest).toHaveBeenCalledTimes(1);
    h.downloads.length = 0;
    h.drive.writes = [];
    h.drive.present = true;
    await settle(h.flow.retryRestoreFirmware());
    expect(h.drive.writes).toEqual(["main"]);
    expect(h.downloads).toEqual([]);
    expect(h.state()).toMatchObject({ phase: "restorePrompt", mainPending: false });
    expect(h.ctx.onUpdated).not.toHaveBeenCalled();
  });

  it("refuses to flash when the stored backup was replaced", async () => {
    const h = harness({ reboot: "refuses" });
    await h.start();
    expect(h.state().errorKey).toBe("noDrive");
    const key = backupStorageKey(SERIAL);
    h.storage.setItem(key, h.storage.getItem(key)!.replace("2025-03-04T05:06:07.089Z", "2025-03-05T00:00:00.000Z"));
    h.drive.present = true;
    await settle(h.flow.runUpdate(true));
    expect(h.state()).toMatchObject({ phase: "backupFailed", message: "resetBackupMissing" });
    expect(h.drive.writes).toEqual([]);
  });

  it("fails at once when the writer refused before writing", async () => {
    const h = harness();
    h.drive.writeTaken = false;
    h.drive.rejectWith =
      "UF2 write refused: Expected exactly one UF2 bootloader drive, found 2; disconnect other UF2 devices";
    const started = Date.now();
    await h.start();
    expect(h.state()).toMatchObject({ phase: "error", errorKey: h.drive.rejectWith, mainPending: false });
    expect(Date.now() - started).toBeLessThan(10_000);
  });

  it("offers no update without a recovery pair", async () => {
    const h = harness();
    h.fetchManifest.mockResolvedValue(manifest({ capabilities: {} }));
    await h.start();
    expect(h.state()).toMatchObject({ phase: "error", errorKey: "resetUnavailable" });
    expect(h.kb.calls).toEqual([]);
  });

  it("shows a failed check with its cause", async () => {
    const h = harness();
    h.fetchManifest.mockRejectedValue(new Error("HTTP 503"));
    h.flow.setOpen(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state()).toMatchObject({ phase: "error", errorKey: "checkFailed", errorDetail: "HTTP 503" });
  });
});

describe("opening with a backup waiting", () => {
  async function flashed() {
    const h = harness();
    await h.start();
    h.flow.setOpen(false);
    h.kb.factoryReset();
    h.kb.version = "fw-20250601";
    h.fetchManifest.mockClear();
    return h;
  }

  it("goes straight to the restore prompt, for this keyboard only", async () => {
    const h = await flashed();
    h.flow.setOpen(true);
    expect(h.state().phase).toBe("restorePrompt");
    expect(h.fetchManifest).not.toHaveBeenCalled();
    h.flow.skipRestore();
    h.flow.setOpen(false);
    h.ctx.deviceSerial = "ffff";
    h.apply();
    h.flow.setOpen(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state().phase).toBe("result");
  });

  it.each([
    ["vfw-20250601", "restored"],
    ["Vfw-20250601", "Firmware version Vfw-20250601 does not match fw-20250601"],
  ])("compares a keyboard version %s after one leading lower-case v", async (version, outcome) => {
    const h = await flashed();
    h.kb.version = version;
    h.flow.setOpen(true);
    h.flow.toggleLayer(1);
    await settle(h.flow.restore());
    if (outcome === "restored") expect(h.state().phase).toBe("restored");
    else expect(h.state()).toMatchObject({ phase: "restoreError", message: outcome });
  });

  it("refuses another keyboard's backup and keeps it ready", async () => {
    const h = await flashed();
    h.kb.serial = new Uint8Array([1, 2]);
    h.flow.setOpen(true);
    h.flow.toggleLayer(1);
    await settle(h.flow.restore());
    expect(h.state()).toMatchObject({ phase: "restoreError", message: "This backup belongs to a different keyboard" });
    expect(pendingSettingsBackup(SERIAL, h.storage)?.restoreReady).toBe(true);
    h.flow.returnToRestore();
    expect(h.state()).toMatchObject({ phase: "restorePrompt", chosen: [1] });
  });

  it("discards the backup after confirmation", async () => {
    const h = await flashed();
    h.flow.setOpen(true);
    h.flow.askDiscard();
    h.flow.discard();
    expect(h.state()).toMatchObject({ phase: "done", shownBackup: null });
    expect(h.storage.map.size).toBe(0);
  });
});
