import { describe, expect, it } from "vitest";
import { setBridge } from "../../src/bridge";
import {
  clientDownloadInstaller,
  isUf2Refusal,
  listenClientDownloadProgress,
  writeUf2ToDrive,
} from "../../src/bridge/commands";
import { FakeBridge } from "../../src/bridge/fake";

describe("download command wrappers", () => {
  it("send the pages' arguments as the native commands read them", async () => {
    const fake = new FakeBridge()
      .handle("write_uf2_to_drive", (args) => args)
      .handle("client_download_installer", (args) => args);
    const previous = setBridge(fake);
    try {
      expect(await writeUf2ToDrive("/media/u/NICENANO", new Uint8Array([1, 2, 255]), "ab")).toEqual({
        drive: "/media/u/NICENANO",
        data: [1, 2, 255],
        sha256: "ab",
      });
      expect(await clientDownloadInstaller("windows", "v2/setup.exe", "cd")).toEqual({
        platform: "windows",
        filename: "v2/setup.exe",
        sha256: "cd",
      });
      const seen: unknown[] = [];
      const stop = await listenClientDownloadProgress((p) => seen.push(p.percent));
      fake.emit("client_download_progress", { downloaded: 5, total: 10, percent: 50, filename: "setup.exe" });
      stop();
      expect(seen).toEqual([50]);
    } finally {
      setBridge(previous);
    }
  });

  it("tell a refusal before writing from a failed write", () => {
    expect(isUf2Refusal("UF2 write refused: SHA-256 mismatch")).toBe(true);
    expect(isUf2Refusal(new Error("UF2 write refused: Selected path is not the detected UF2 bootloader drive"))).toBe(
      true,
    );
    expect(isUf2Refusal("Input/output error (os error 5)")).toBe(false);
    expect(isUf2Refusal(null)).toBe(false);
  });
});
