// The running client: its version and platform, and the installer of the client manifest that suits it.
import { appVersion } from "../bridge/commands";
import { inApp, type AppManifest, type ManifestFile } from "./manifests";

export type ClientPlatform = "windows" | "macos" | "linux" | "unknown";

/** The front-end package version, the fallback for the running client's. */
export const PACKAGE_VERSION = __APP_VERSION__;

export function detectPlatform(
  userAgent: string = typeof navigator === "undefined" ? "" : navigator.userAgent,
): ClientPlatform {
  const ua = userAgent.toLowerCase();
  if (ua.includes("win")) return "windows";
  if (ua.includes("mac")) return "macos";
  if (ua.includes("linux")) return "linux";
  return "unknown";
}

/** The shell's application version inside the program, else the package version. */
export async function getCurrentVersion(): Promise<string> {
  if (!inApp()) return PACKAGE_VERSION;
  try {
    return await appVersion();
  } catch {
    return PACKAGE_VERSION;
  }
}

function platformFiles(manifest: AppManifest, platform: ClientPlatform): ManifestFile[] {
  const list = (key: "windows" | "macos" | "mac" | "linux") => {
    const files = manifest.platforms?.[key]?.files;
    return Array.isArray(files) ? files : undefined;
  };
  if (platform === "unknown") return [];
  if (platform === "macos") return list("macos") ?? list("mac") ?? [];
  return list(platform) ?? [];
}

const endsWith = (file: ManifestFile, ending: string) => typeof file?.name === "string" && file.name.endsWith(ending);

/** The installer for the platform: by its ending, preferred in the platform's order, else the first file. */
export function findInstaller(manifest: AppManifest, platform: ClientPlatform): ManifestFile | null {
  const files = platformFiles(manifest, platform);
  if (files.length === 0) return null;
  const preferred = platform === "windows" ? [".exe", ".msi"] : platform === "macos" ? [".dmg"] : [];
  for (const ending of preferred) {
    const file = files.find((f) => endsWith(f, ending));
    if (file) return file;
  }
  return files[0];
}
