// Bundles the keyboard peer into one script that a page can load before its own.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

export async function buildPeer() {
  const outDir = mkdtempSync(join(tmpdir(), "dv-peer-"));
  await build({
    configFile: false,
    logLevel: "warn",
    build: {
      outDir,
      emptyOutDir: true,
      lib: {
        entry: fileURLToPath(new URL("./keyboardPeer.ts", import.meta.url)),
        formats: ["iife"],
        name: "dvPeer",
        fileName: () => "peer.js",
      },
      minify: false,
    },
  });
  try {
    return readFileSync(join(outDir, "peer.js"), "utf8");
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}
