// The download host's two manifests as the pages read them. Inside the desktop program the native
// commands fetch them and check their signatures; a plain browser fetches them itself.
import { bridge } from "../bridge";
import { fetchAppManifest, fetchFirmwareManifest as fetchFirmwareManifestText } from "../bridge/commands";
import { APP_MANIFEST_URL, FIRMWARE_MANIFEST_URL } from "./downloadHost";

export interface ManifestFile {
  name: string;
  url: string;
  sha256: string;
}

export interface PlatformFiles {
  files?: ManifestFile[];
}

export interface AppManifest {
  version?: string;
  app_version?: string;
  notes?: string;
  release_notes?: string;
  platforms?: Partial<Record<"windows" | "macos" | "mac" | "linux", PlatformFiles>>;
}

export interface FirmwareManifest {
  version: string;
  files: ManifestFile[];
  capabilities?: { settings_reset_auto_bootloader?: unknown };
}

/** A failure of the firmware functions; its message is a code ("BAD_MANIFEST", "HTTP 404", …). */
export class FirmwareUpdateError extends Error {
  constructor(code: string) {
    super(code);
    this.name = "FirmwareUpdateError";
  }
}

export const inApp = (): boolean => bridge().native;

/** One GET that bypasses the cache; a status outside 2xx fails with "HTTP <status>". */
export async function getText(url: string, init: RequestInit = {}): Promise<string> {
  const response = await fetch(url, { cache: "no-store", ...init });
  if (!response.ok) throw new FirmwareUpdateError(`HTTP ${response.status}`);
  return response.text();
}

export async function fetchFirmwareManifest(): Promise<FirmwareManifest> {
  const text = inApp() ? await fetchFirmwareManifestText() : await getText(FIRMWARE_MANIFEST_URL);
  const manifest: unknown = JSON.parse(text);
  const m = manifest as Partial<FirmwareManifest> | null;
  if (
    typeof m !== "object" ||
    m === null ||
    Array.isArray(m) ||
    typeof m.version !== "string" ||
    !Array.isArray(m.files)
  )
    throw new FirmwareUpdateError("BAD_MANIFEST");
  return m as FirmwareManifest;
}

/** The client manifest, parsed; nothing else is checked. */
export async function loadManifest(): Promise<AppManifest> {
  const text = inApp() ? await fetchAppManifest() : await getText(APP_MANIFEST_URL);
  return JSON.parse(text) as AppManifest;
}

/** One of the two manifests by its address. */
export async function loadJson<T = unknown>(url: string): Promise<T> {
  if (!inApp()) return JSON.parse(await getText(url)) as T;
  if (url === APP_MANIFEST_URL) return JSON.parse(await fetchAppManifest()) as T;
  if (url === FIRMWARE_MANIFEST_URL) return JSON.parse(await fetchFirmwareManifestText()) as T;
  throw new Error("Unsupported manifest resource");
}
