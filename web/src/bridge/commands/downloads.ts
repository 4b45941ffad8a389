// Downloads, firmware and updates.
// One wrapper per native command, named after it, typed with the replies the native side gives.
import { bridge, type Unlisten } from "../index";

/** The platforms whose installers "client_download_installer" fetches. */
export type InstallerPlatform = "windows" | "macos" | "linux";

/** Payload of the event "client_download_progress", one per body chunk while an installer downloads. */
export interface ClientDownloadProgress {
  /** Bytes received and written so far. */
  downloaded: number;
  /** The announced length; null when the host announced none (or 0). */
  total: number | null;
  /** downloaded × 100 ÷ total rounded down, at most 100; null exactly when total is null. */
  percent: number | null;
  /** The installer's own name (the last part of the manifest's file name). */
  filename: string;
}

export const CLIENT_DOWNLOAD_PROGRESS = "client_download_progress";

/**
 * Every refusal "write_uf2_to_drive" makes before writing a byte (digest, an image not listed by a
 * firmware manifest verified in this run, UF2 blocks, the drive) starts with this text. Any other
 * rejection came from an attempted write, so the keyboard may have taken the image.
 */
export const UF2_REFUSED_PREFIX = "UF2 write refused: ";

export function isUf2Refusal(error: unknown): boolean {
  const text = error instanceof Error ? error.message : error;
  return typeof text === "string" && text.startsWith(UF2_REFUSED_PREFIX);
}

/** The client manifest's text, after its detached signature was verified. */
export const fetchAppManifest = (): Promise<string> => bridge().invoke<string>("fetch_app_manifest");
/** The firmware manifest's text, after its detached signature was verified. */
export const fetchFirmwareManifest = (): Promise<string> => bridge().invoke<string>("fetch_firmware_manifest");
/** The layer preset index's text (unsigned). */
export const fetchLayerPresetIndex = (): Promise<string> => bridge().invoke<string>("fetch_layer_preset_index");
/** A preset file's text; `file` is relative to the preset folder and ends in ".json". */
export const fetchLayerPreset = (file: string): Promise<string> =>
  bridge().invoke<string>("fetch_layer_preset", { file });
/** One of the two allow-listed firmware images, its digest checked: one number 0..255 per byte. */
export const downloadFirmwareAsset = (name: string, sha256: string): Promise<number[]> =>
  bridge().invoke<number[]>("download_firmware_asset", { name, sha256 });
/** The first UF2 bootloader drive, or null; pass it back to writeUf2ToDrive unchanged. */
export const findUf2Drive = (): Promise<string | null> => bridge().invoke<string | null>("find_uf2_drive");
/** Writes the image as "firmware.uf2" on the one bootloader drive; rejects with a text (see isUf2Refusal). */
export const writeUf2ToDrive = (drive: string, data: ArrayLike<number>, sha256: string): Promise<null> =>
  bridge().invoke<null>("write_uf2_to_drive", { drive, data: Array.from(data), sha256 });
/** Downloads and verifies an installer into the Downloads folder; the saved file's path. */
export const clientDownloadInstaller = (
  platform: InstallerPlatform,
  filename: string,
  sha256: string,
): Promise<string> => bridge().invoke<string>("client_download_installer", { platform, filename, sha256 });

/** Follows "client_download_progress"; the returned function ends the subscription. */
export const listenClientDownloadProgress = (handler: (progress: ClientDownloadProgress) => void): Promise<Unlisten> =>
  bridge().listen<ClientDownloadProgress>(CLIENT_DOWNLOAD_PROGRESS, handler);
