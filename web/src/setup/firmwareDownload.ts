// Firmware images of the manifest: downloaded (by the native side inside the program, directly in a
// plain browser) and checked against the manifest's SHA-256.
import { downloadFirmwareAsset } from "../bridge/commands";
import { FirmwareUpdateError, inApp, type ManifestFile } from "./manifests";

export const SHA256_HEX = /^[0-9a-fA-F]{64}$/;

/** Whether a manifest entry carries a usable digest: exactly 64 hexadecimal digits. */
export const hasValidHash = (file: Partial<ManifestFile> | null | undefined): boolean =>
  typeof file?.sha256 === "string" && SHA256_HEX.test(file.sha256);

export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", bytes as Uint8Array<ArrayBuffer>);
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

export async function downloadFirmwareFile(
  file: ManifestFile,
  onProgress?: (received: number, total: number) => void,
): Promise<Uint8Array> {
  if (!hasValidHash(file)) throw new FirmwareUpdateError("HASH_MISSING");
  let bytes: Uint8Array;
  if (inApp()) {
    bytes = Uint8Array.from(await downloadFirmwareAsset(file.name, file.sha256));
  } else {
    const response = await fetch(file.url, { cache: "no-store" });
    if (!response.ok) throw new FirmwareUpdateError(`HTTP ${response.status}`);
    bytes = new Uint8Array(await response.arrayBuffer());
    if ((await sha256Hex(bytes)) !== file.sha256.toLowerCase()) throw new FirmwareUpdateError("HASH_MISMATCH");
  }
  onProgress?.(bytes.length, bytes.length);
  return bytes;
}
