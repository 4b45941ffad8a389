// The two-stage UF2 flash: the settings-reset image first (it erases the stored settings and brings
// the bootloader drive back by itself), then the normal image. Success is judged by the drive
// vanishing after each write.
import { findUf2Drive, isUf2Refusal, writeUf2ToDrive } from "../bridge/commands";
import { codeError, errMessage, sleep } from "./errors";
import { hasValidHash } from "./firmwareDownload";
import type { FirmwareManifest, ManifestFile } from "./manifests";

export const MAIN_FILE = "merlo_kbd-nrfmicro_13-zmk.uf2";
export const RESET_FILE = "settings_reset-nrfmicro_13-zmk.uf2";

/** The failures meant for the user; each code is also the page text key of its message. */
export const RECOVERY_ERROR_CODES = [
  "resetUnavailable",
  "hashMismatch",
  "noDrive",
  "resetWriteFailed",
  "noSecondDrive",
  "restoreWriteFailed",
] as const;
export type RecoveryErrorCode = (typeof RECOVERY_ERROR_CODES)[number];
export const isRecoveryErrorCode = (message: string): message is RecoveryErrorCode =>
  (RECOVERY_ERROR_CODES as readonly string[]).includes(message);

export interface RecoveryFiles {
  reset: ManifestFile;
  main: ManifestFile;
}

export interface PreparedImage {
  file: ManifestFile;
  data: Uint8Array;
}

export interface PreparedRecovery {
  reset: PreparedImage;
  main: PreparedImage;
}

export type RecoveryStep = "resetting" | "secondBootloader" | "restoring";

export interface RecoveryOps {
  write: (drive: string, data: Uint8Array, sha256: string) => Promise<void>;
  waitGone: (ms: number) => Promise<boolean>;
  waitDrive: (ms: number) => Promise<string | null>;
  onStep: (step: RecoveryStep) => void;
}

export const FIRST_DRIVE_MS = 30_000;
export const GONE_MS = 30_000;
export const SECOND_DRIVE_MS = 120_000;
export const DRIVE_POLL_MS = 500;

export const find_uf2_drive = (): Promise<string | null> => findUf2Drive();

export const write_uf2_to_drive = async (drive: string, data: Uint8Array, sha256: string): Promise<void> => {
  await writeUf2ToDrive(drive, Array.from(data), sha256);
};

/**
 * A refusal the writer made before writing a byte (a bad digest or image, no single bootloader drive,
 * the wrong drive). Unlike a failure of the write itself, it can never end in a flashed keyboard, so
 * a drive that vanishes afterwards (an unplug) must not count as success.
 */
export const refusedBeforeWrite = (error: unknown): boolean => isUf2Refusal(errMessage(error));

/** Writes one image; a refusal before writing fails at once, any other rejection is returned for the caller to weigh. */
export async function writeImage(write: RecoveryOps["write"], drive: string, image: PreparedImage): Promise<unknown> {
  try {
    await write(drive, image.data, image.file.sha256);
    return undefined;
  } catch (error) {
    if (refusedBeforeWrite(error)) throw error instanceof Error ? error : new Error(errMessage(error));
    return error;
  }
}

export function pickRecoveryFiles(manifest: FirmwareManifest | null | undefined): RecoveryFiles | null {
  if (manifest?.capabilities?.settings_reset_auto_bootloader !== true || !Array.isArray(manifest.files)) return null;
  const pick = (name: string) => manifest.files.find((f) => f?.name === name && hasValidHash(f));
  const reset = pick(RESET_FILE);
  const main = pick(MAIN_FILE);
  return reset && main ? { reset, main } : null;
}

export async function prepareRecovery(
  manifest: FirmwareManifest,
  download: (file: ManifestFile) => Promise<Uint8Array>,
  hash: (bytes: Uint8Array) => Promise<string>,
): Promise<PreparedRecovery> {
  const files = pickRecoveryFiles(manifest);
  if (!files) throw codeError("resetUnavailable");
  const reset = await download(files.reset);
  const main = await download(files.main);
  for (const [file, data] of [
    [files.reset, reset],
    [files.main, main],
  ] as const) {
    if ((await hash(data)).toLowerCase() !== file.sha256.toLowerCase()) throw codeError("hashMismatch");
  }
  return { reset: { file: files.reset, data: reset }, main: { file: files.main, data: main } };
}

/** Probes every 500 ms, the first at once, until the drive is present (or gone); null (or false) once the time passes. */
export function waitForDrive(ms: number, present: true, probe?: () => Promise<string | null>): Promise<string | null>;
export function waitForDrive(ms: number, present: false, probe?: () => Promise<string | null>): Promise<boolean>;
export async function waitForDrive(
  ms: number,
  present: boolean,
  probe: () => Promise<string | null> = find_uf2_drive,
): Promise<string | null | boolean> {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    const drive = await probe().catch(() => null);
    if (present && drive) return drive;
    if (!present && !drive) return true;
    await sleep(DRIVE_POLL_MS);
  }
  return present ? null : false;
}

export const waitForUf2Drive = (ms: number) => waitForDrive(ms, true);
export const waitForUf2DriveGone = (ms: number) => waitForDrive(ms, false);

/** The flash from a bootloader drive present now; resolves once the normal image is confirmed written. */
export async function runRecoveryFromDrive(drive: string, prepared: PreparedRecovery, ops: RecoveryOps): Promise<void> {
  ops.onStep("resetting");
  await writeImage(ops.write, drive, prepared.reset);
  if (!(await ops.waitGone(GONE_MS))) throw codeError("resetWriteFailed");
  ops.onStep("secondBootloader");
  const second = await ops.waitDrive(SECOND_DRIVE_MS);
  if (!second) throw codeError("noSecondDrive");
  ops.onStep("restoring");
  await writeImage(ops.write, second, prepared.main);
  if (!(await ops.waitGone(GONE_MS))) throw codeError("restoreWriteFailed");
}
