// What the standalone download page offers: the visitor's platform, the installer kinds for it, and
// the client manifest (through the native command inside the program, two 8 s attempts in a browser).
import { bridge } from "../bridge";
import { fetchAppManifest } from "../bridge/commands";
import { APP_MANIFEST_URL } from "../setup/downloadHost";
import type { AppManifest } from "../setup/manifests";

export type DownloadPlatform = "windows" | "mac" | "ios" | "android" | "unknown";
export type InstallerKind = "windows_exe" | "windows_msi" | "macos";
export type PlatformLogo = "windows" | "apple" | "android";

export const DOWNLOAD_PLATFORMS: Record<DownloadPlatform, { name: string; logo: PlatformLogo }> = {
  windows: { name: "Windows", logo: "windows" },
  mac: { name: "macOS", logo: "apple" },
  ios: { name: "iOS", logo: "apple" },
  android: { name: "Android", logo: "android" },
  unknown: { name: "Unknown", logo: "android" },
};

export const INSTALLER_PATTERNS: Record<InstallerKind, { name: string; pattern: string }> = {
  windows_exe: { name: "Windows (exe)", pattern: ".exe" },
  windows_msi: { name: "Windows (msi)", pattern: ".msi" },
  macos: { name: "macOS", pattern: ".dmg" },
};

export const PLATFORM_INSTALLERS: Record<DownloadPlatform, InstallerKind[]> = {
  windows: ["windows_exe", "windows_msi"],
  mac: ["macos"],
  ios: [],
  android: [],
  unknown: [],
};

export const ATTEMPT_TIMEOUT_MS = 8_000;
export const ATTEMPTS = 2;

export function detectDownloadPlatform(userAgent?: string): DownloadPlatform {
  if (userAgent === undefined) {
    if (typeof window === "undefined") return "unknown";
    userAgent = window.navigator.userAgent;
  }
  const ua = userAgent.toLowerCase();
  if (ua.includes("iphone") || ua.includes("ipad") || ua.includes("ipod")) return "ios";
  if (ua.includes("android")) return "android";
  if (ua.includes("win")) return "windows";
  if (ua.includes("mac")) return "mac";
  return "unknown";
}

/** The first address containing the pattern anywhere (not only at its end), case-sensitively. */
export function pickInstallerUrl(urls: readonly string[], pattern: string): string | undefined {
  return urls.find((url) => url.includes(pattern));
}

/**
 * Every installer address of the Windows and then the macOS list. Only addresses over TLS are kept:
 * in a plain browser the manifest arrives unsigned, and any other scheme (a script address) must not
 * become a link.
 */
export function installerUrls(manifest: AppManifest | null | undefined): string[] {
  const files = (key: "windows" | "macos") => {
    const list = manifest?.platforms?.[key]?.files;
    return Array.isArray(list) ? list : [];
  };
  return [...files("windows"), ...files("macos")]
    .map((f) => f?.url)
    .filter((url): url is string => typeof url === "string" && isHttps(url));
}

function isHttps(url: string): boolean {
  try {
    return new URL(url).protocol === "https:";
  } catch {
    return false;
  }
}

export async function loadDownloadManifest(fetcher: typeof fetch = fetch): Promise<AppManifest> {
  if (bridge().native) return JSON.parse(await fetchAppManifest()) as AppManifest;
  let failure: unknown;
  for (let attempt = 0; attempt < ATTEMPTS; attempt++) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(new Error("timeout")), ATTEMPT_TIMEOUT_MS);
    try {
      const response = await fetcher(APP_MANIFEST_URL, { cache: "no-store", signal: controller.signal });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      return JSON.parse(await response.text()) as AppManifest;
    } catch (error) {
      failure = error;
    } finally {
      clearTimeout(timer);
    }
  }
  throw failure;
}
