// Version rules of the two manifests: dotted client versions, and firmware releases stamped with
// eight date digits after "fw-".
import type { AppManifest } from "./manifests";

const THREE_PART = /^\d+\.\d+\.\d+/;

/** The client version to compare: `app_version`, else `version`, when it begins with a three-part number. */
export function manifestSemver(manifest: AppManifest | null | undefined): string {
  const appVersion = manifest?.app_version;
  if (typeof appVersion === "string" && appVersion !== "" && THREE_PART.test(appVersion)) return appVersion;
  const version = manifest?.version;
  if (typeof version === "string" && THREE_PART.test(version)) return version;
  return "";
}

/** Each point-separated part read as the integer it begins with (0 when none); missing parts are 0. */
export function compareVersions(a: string, b: string): 1 | -1 | 0 {
  const parts = (v: string) =>
    v
      .trim()
      .replace(/^[vV]/, "")
      .split(".")
      .map((p) => {
        const n = Number.parseInt(p, 10);
        return Number.isNaN(n) ? 0 : n;
      });
  const pa = parts(a);
  const pb = parts(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = pa[i] ?? 0;
    const y = pb[i] ?? 0;
    if (x !== y) return x > y ? 1 : -1;
  }
  return 0;
}

const stamp = (version: string): number => {
  const m = /fw-(\d{8})/.exec(version);
  return m ? Number(m[1]) : 0;
};

/**
 * Whether a firmware release is newer than the keyboard's. An unknown keyboard version is never
 * older; the stamps decide when they differ, and otherwise any difference in the text counts as newer.
 */
export function isNewerVersion(latest: string | null | undefined, current: string | null | undefined): boolean {
  if (!current || current === "unknown") return false;
  const l = String(latest ?? "");
  const a = stamp(l);
  const b = stamp(current);
  if (a !== b) return a > b;
  return l.trim() !== current.trim();
}
