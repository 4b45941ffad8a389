// The fake UF2 bootloader drive for Node flows: starts tools/fake-bootloader from the build. A test
// build of the program reads the mount table through DV_TEST_MOUNT_TABLE (in `env`).
//
//   const drive = await startFakeBootloader({ resetSha256 });
//   spawn(studio, [], { env: { ...process.env, ...drive.env } });
//   await drive.next((l) => l.startsWith("flashed "));   // "flashed <sha256> ok"
//   await drive.close();
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const buildDir = () => process.env.DV_BUILD_DIR ?? path.join(repo, "build");

/**
 * Inserts a fake drive named `label` (a folder with INFO_UF2.TXT) into `mountTable` (made when not
 * given). Several drives may share one table: pass the first one's `mountTable`.
 */
export async function startFakeBootloader({ mountTable, label = "NICENANO", resetSha256 = "", reinsertMs = 1000, device = "8:17" } = {}) {
  const work = mkdtempSync(path.join(tmpdir(), "dv-fake-bootloader-"));
  if (!mountTable) {
    mountTable = path.join(work, "mountinfo");
    writeFileSync(mountTable, "");
  }
  const drive = path.join(work, label);
  const args = ["--mount-table", mountTable, "--drive", drive, "--device", device, "--reinsert-ms", String(reinsertMs)];
  if (resetSha256) args.push("--reset-sha256", resetSha256);
  const child = spawn(path.join(buildDir(), "tools/fake-bootloader/fake-bootloader"), args, { stdio: ["pipe", "pipe", "inherit"] });
  const lines = [];
  const waiters = [];
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    lines.push(line);
    for (const w of [...waiters]) {
      if (!w.match(line, lines.length - 1)) continue;
      waiters.splice(waiters.indexOf(w), 1);
      w.resolve(line);
    }
  });
  /** The first line from now on (or from `since`, an index into `lines`) that matches. */
  const next = (match, since = lines.length) => {
    const found = lines.slice(since).find(match);
    if (found) return Promise.resolve(found);
    return new Promise((resolve) => waiters.push({ match: (l, i) => i >= since && match(l), resolve }));
  };
  await next((l) => l.startsWith("inserted "), 0);
  return {
    drive,
    mountTable,
    lines,
    env: { DV_TEST_MOUNT_TABLE: mountTable },
    next,
    insert: () => child.stdin.write("insert\n"),
    eject: () => child.stdin.write("eject\n"),
    async close() {
      child.stdin.end();
      if (child.exitCode === null) await new Promise((r) => child.once("exit", r));
      rmSync(work, { recursive: true, force: true });
    },
  };
}
