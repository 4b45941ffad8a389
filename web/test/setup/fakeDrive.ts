// A UF2 bootloader drive on a fake clock: a written image makes it vanish a second later; the
// settings-reset image brings it back two seconds after that, as the real bootloader does.
import { vi } from "vitest";
import { MAIN_FILE, RESET_FILE, type PreparedRecovery } from "../../src/setup/uf2_recovery";
import type { FirmwareManifest } from "../../src/setup/manifests";

export const RESET_BYTES = new Uint8Array(512).fill(1);
export const MAIN_BYTES = new Uint8Array(512).fill(2);
export const RESET_SHA = "a".repeat(64);
export const MAIN_SHA = "b".repeat(64);

export const manifest = (patch: Partial<FirmwareManifest> = {}): FirmwareManifest => ({
  version: "fw-20250601",
  capabilities: { settings_reset_auto_bootloader: true },
  files: [
    { name: RESET_FILE, url: "https://dl.test/r.uf2", sha256: RESET_SHA },
    { name: MAIN_FILE, url: "https://dl.test/m.uf2", sha256: MAIN_SHA },
  ],
  ...patch,
});

export const prepared = (): PreparedRecovery => ({
  reset: { file: manifest().files[0], data: RESET_BYTES },
  main: { file: manifest().files[1], data: MAIN_BYTES },
});

/** Stands in for the native download and digest of the two images. */
export function fakeDownloads() {
  const downloads: string[] = [];
  return {
    downloads,
    download: async (file: { name: string }) => {
      downloads.push(file.name);
      return file.name === RESET_FILE ? RESET_BYTES : MAIN_BYTES;
    },
    hash: async (bytes: Uint8Array) => (bytes === RESET_BYTES ? RESET_SHA : MAIN_SHA),
  };
}

export class FakeDrive {
  present = false;
  path = "/media/user/NRF52BOOT";
  writes: string[] = [];
  /** The drive stays after a write (the image was not taken). */
  stuck = false;
  /** The drive does not come back after the reset image. */
  noReturn = false;
  /** Every write rejects with this; `writeTaken` says whether it still reached the drive. */
  rejectWith: unknown = undefined;
  writeTaken = true;

  find = async (): Promise<string | null> => (this.present ? this.path : null);

  write = async (drive: string, data: Uint8Array, sha256: string): Promise<void> => {
    this.writes.push(sha256 === RESET_SHA ? "reset" : sha256 === MAIN_SHA ? "main" : sha256);
    if (drive !== this.path) throw new Error("Selected path is not the detected UF2 bootloader drive");
    if (this.writeTaken && !this.stuck) {
      setTimeout(() => (this.present = false), 1_000);
      if (data === RESET_BYTES && !this.noReturn) setTimeout(() => (this.present = true), 3_000);
    }
    if (this.rejectWith !== undefined) throw this.rejectWith;
  };

  /** The keyboard unplugged: the drive is gone whatever was written. */
  unplugIn(ms: number): void {
    setTimeout(() => (this.present = false), ms);
  }
}

/** Moves the fake clock on until the promise settles (at most `limitMs`). */
export async function settle<T>(work: Promise<T>, limitMs = 600_000): Promise<T> {
  let done = false;
  const watched = work.finally(() => (done = true));
  watched.catch(() => {});
  for (let t = 0; !done && t < limitMs; t += 250) await vi.advanceTimersByTimeAsync(250);
  return watched;
}
