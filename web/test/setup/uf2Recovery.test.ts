import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  MAIN_FILE,
  RESET_FILE,
  pickRecoveryFiles,
  prepareRecovery,
  refusedBeforeWrite,
  runRecoveryFromDrive,
  waitForDrive,
  type RecoveryStep,
} from "../../src/setup/uf2_recovery";
import { FakeDrive, MAIN_SHA, RESET_SHA, fakeDownloads, manifest, prepared, settle } from "./fakeDrive";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the recovery pair", () => {
  it.each([
    ["missing", undefined],
    ["false", { settings_reset_auto_bootloader: false }],
    ["the string true", { settings_reset_auto_bootloader: "true" }],
  ])("is refused when the capability is %s, before any download", async (_name, capabilities) => {
    const m = manifest({ capabilities });
    expect(pickRecoveryFiles(m)).toBeNull();
    const d = fakeDownloads();
    await expect(prepareRecovery(m, d.download, d.hash)).rejects.toThrow("resetUnavailable");
    expect(d.downloads).toEqual([]);
  });

  it("passes over an entry with a bad hash for a later one of the same name", () => {
    const m = manifest();
    m.files.unshift({ name: RESET_FILE, url: "https://dl.test/bad", sha256: "c".repeat(63) });
    expect(pickRecoveryFiles(m)?.reset.sha256).toBe(RESET_SHA);
    expect(pickRecoveryFiles({ ...m, files: m.files.filter((f) => f.name !== MAIN_FILE) })).toBeNull();
  });

  it("downloads the reset image first and checks both digests again", async () => {
    const d = fakeDownloads();
    const ready = await prepareRecovery(manifest(), d.download, d.hash);
    expect(d.downloads).toEqual([RESET_FILE, MAIN_FILE]);
    expect(ready.main.file.sha256).toBe(MAIN_SHA);
    await expect(prepareRecovery(manifest(), d.download, async () => "0".repeat(64))).rejects.toThrow("hashMismatch");
  });
});

describe("waitForDrive", () => {
  it("probes at once and then every 500 ms until the time is up", async () => {
    const probe = vi.fn(async () => null);
    expect(await settle(waitForDrive(2_000, true, probe))).toBeNull();
    expect(probe).toHaveBeenCalledTimes(4);
    const failing = vi.fn(async () => Promise.reject(new Error("probe failed")));
    expect(await settle(waitForDrive(1_000, true, failing))).toBeNull();
    expect(await settle(waitForDrive(1_000, false, failing))).toBe(true);
  });
});

describe("runRecoveryFromDrive", () => {
  const run = (drive: FakeDrive) => {
    const steps: RecoveryStep[] = [];
    const work = runRecoveryFromDrive(drive.path, prepared(), {
      write: drive.write,
      waitGone: (ms) => waitForDrive(ms, false, drive.find),
      waitDrive: (ms) => waitForDrive(ms, true, drive.find),
      onStep: (s) => steps.push(s),
    });
    return { steps, done: settle(work) };
  };

  it("writes the reset image, waits for the bootloader to return, then writes the normal image", async () => {
    const drive = Object.assign(new FakeDrive(), { present: true });
    const { steps, done } = run(drive);
    await done;
    expect(drive.writes).toEqual(["reset", "main"]);
    expect(steps).toEqual(["resetting", "secondBootloader", "restoring"]);
  });

  it("judges a failed write by the drive: gone means written", async () => {
    const drive = Object.assign(new FakeDrive(), { present: true, rejectWith: "Input/output error" });
    await run(drive).done;
    expect(drive.writes).toEqual(["reset", "main"]);
  });

  it("stops at resetWriteFailed when the drive stays, before any second write", async () => {
    const drive = Object.assign(new FakeDrive(), { present: true, stuck: true });
    await expect(run(drive).done).rejects.toThrow("resetWriteFailed");
    expect(drive.writes).toEqual(["reset"]);
  });

  it("stops at noSecondDrive when the bootloader does not come back", async () => {
    const drive = Object.assign(new FakeDrive(), { present: true, noReturn: true });
    await expect(run(drive).done).rejects.toThrow("noSecondDrive");
  });

  it("fails at once on a refusal made before writing, even when the drive then vanishes", async () => {
    const drive = Object.assign(new FakeDrive(), {
      present: true,
      writeTaken: false,
      rejectWith: "UF2 write refused: Expected exactly one UF2 bootloader drive, found 2; disconnect other UF2 devices",
    });
    drive.unplugIn(200);
    const { steps, done } = run(drive);
    await expect(done).rejects.toThrow("Expected exactly one UF2 bootloader drive, found 2");
    expect(steps).toEqual(["resetting"]);
  });

  it.each([
    ["UF2 write refused: A valid SHA-256 is required", true],
    ["UF2 write refused: the image is not listed by a verified firmware manifest", true],
    ["UF2 write refused: Expected exactly one UF2 bootloader drive, found 2; disconnect other UF2 devices", true],
    ["SHA-256 mismatch", false],
    ["Input/output error (os error 5)", false],
    ["No space left on device (os error 28)", false],
  ])("tells %s apart", (text, refused) => {
    expect(refusedBeforeWrite(text)).toBe(refused);
    expect(refusedBeforeWrite(new Error(text))).toBe(refused);
  });
});
