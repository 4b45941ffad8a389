import { describe, expect, it } from "vitest";
import { compareVersions, isNewerVersion, manifestSemver } from "../../src/setup/versions";
import { detectPlatform, findInstaller } from "../../src/setup/clientPlatform";
import type { AppManifest } from "../../src/setup/manifests";

describe("client versions", () => {
  it.each([
    ["1.2", "1.2.0", 0],
    ["v1.2", "1.2.0", 0],
    ["V2", "1.9.9", 1],
    ["1.2.3-beta", "1.2.3", 0],
    ["2.0.1-beta", "2.0.0", 1],
    ["1.10.0", "1.9.0", 1],
    [" 1.2.3 ", "1.2.4", -1],
    ["1. -2", "1.0", -1],
    ["x.y", "0.0", 0],
  ] as const)("compareVersions(%s, %s) = %i", (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });

  it.each([
    [{ app_version: "2.0.1-beta", version: "2.0.1" }, "2.0.1-beta"],
    [{ app_version: "", version: "2.0.1" }, "2.0.1"],
    [{ app_version: "build 7", version: "3.1.0 (fw)" }, "3.1.0 (fw)"],
    [{ app_version: "1.2", version: "release-5" }, ""],
    [{}, ""],
  ] as [AppManifest, string][])("manifestSemver(%j) = %s", (manifest, expected) => {
    expect(manifestSemver(manifest)).toBe(expected);
  });
});

describe("firmware versions", () => {
  it.each([
    ["fw-20250601", "fw-20250101", true],
    ["fw-20250101", "fw-20250601", false],
    ["fw-20250101-b", "fw-20250101", true],
    ["fw-20250101", "fw-20250101", false],
    [" fw-20250101", "fw-20250101 ", false],
    ["2.0", "3.0", true],
    ["fw-2025010", "fw-2025010x", true],
    ["fw-20250601", "", false],
    ["fw-20250601", null, false],
    ["fw-20250601", "unknown", false],
    ["x fw-1 fw-20250601", "fw-20250101", true],
  ] as const)("isNewerVersion(%s, %s) = %s", (latest, current, expected) => {
    expect(isNewerVersion(latest, current)).toBe(expected);
  });
});

describe("platform and installer", () => {
  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "macos"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "linux"],
    ["Mozilla/5.0 (X11; FreeBSD amd64)", "unknown"],
  ] as const)("%s is %s", (ua, platform) => {
    expect(detectPlatform(ua)).toBe(platform);
  });

  const file = (name: string) => ({ name, url: `https://dl.test/${name}`, sha256: "0".repeat(64) });
  it.each([
    ["windows", { windows: { files: [file("a.msi"), file("a.exe")] } }, "a.exe"],
    ["windows", { windows: { files: [file("A.EXE"), file("a.msi")] } }, "a.msi"],
    ["windows", { windows: { files: [file("a.zip"), file("b.zip")] } }, "a.zip"],
    ["macos", { mac: { files: [file("a.zip"), file("a.dmg")] } }, "a.dmg"],
    ["macos", { macos: { files: [file("b.dmg")] }, mac: { files: [file("a.dmg")] } }, "b.dmg"],
    ["linux", { linux: { files: [file("a.AppImage")] } }, "a.AppImage"],
    ["unknown", { windows: { files: [file("a.exe")] } }, undefined],
    ["windows", { windows: { files: [] } }, undefined],
  ] as const)("findInstaller on %s picks %s", (platform, platforms, expected) => {
    expect(findInstaller({ platforms } as unknown as AppManifest, platform)?.name).toBe(expected);
  });
});
