// The local HTTPS download host for Node flows (tests, browser flows): starts tools/download-host
// from the build, serves `root` under a fresh test CA, and gives the environment that points a test
// build of the program at it, plus a signer whose public key that build is told to trust.
//
//   const host = await startDownloadHost({ root });
//   host.putSigned("Dorvalink/fw/latest.json", manifestText);
//   host.script({ "/Dorvalink/fw/x.uf2": { dropAfter: 1000 } });
//   spawn(studio, [], { env: { ...process.env, ...host.env } });
//   await host.requests("Dorvalink/fw/latest.json");  // how often it was fetched
//   await host.close();
import { spawn } from "node:child_process";
import { generateKeyPairSync, sign } from "node:crypto";
import { mkdirSync, mkdtempSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const buildDir = () => process.env.DV_BUILD_DIR ?? path.join(repo, "build");

/** A fresh Ed25519 key pair, as the publisher signs manifests. */
export function manifestSigner() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  // The raw 32-byte key is the tail of its SubjectPublicKeyInfo encoding.
  const raw = publicKey.export({ format: "der", type: "spki" }).subarray(-32);
  return {
    publicKeyBase64: raw.toString("base64"),
    /** The detached signature file's text: base64 of the 64-byte signature and a line break. */
    signatureFile: (bytes) => sign(null, Buffer.from(bytes), privateKey).toString("base64") + "\n",
  };
}

/**
 * Starts the host. `root` is the served folder (made when missing); `host` the name its certificate
 * is for: a test build's download host must be the same name.
 */
export async function startDownloadHost({ root, host = "dl.test", binary } = {}) {
  const work = mkdtempSync(path.join(tmpdir(), "dv-download-host-"));
  root ??= path.join(work, "root");
  mkdirSync(root, { recursive: true });
  const scriptFile = path.join(work, "script.json");
  const exe = binary ?? path.join(buildDir(), "tools/download-host/download-host");
  const child = spawn(exe, ["--root", root, "--dir", path.join(work, "state"), "--host", host, "--script", scriptFile], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = [];
  const waiters = [];
  let syncs = 0;
  const ready = new Promise((resolve, reject) => {
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`download-host exited with ${code}`)));
    readline.createInterface({ input: child.stdout }).on("line", (line) => {
      if (line.startsWith("ready ")) resolve(JSON.parse(line.slice(6)));
      else lines.push(line);
      const waiter = waiters.find((w) => w.line === line);
      if (waiter) {
        waiters.splice(waiters.indexOf(waiter), 1);
        waiter.resolve();
      }
    });
  });
  const info = await ready;
  const signer = manifestSigner();
  const put = (key, bytes) => {
    const file = path.join(root, key);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, bytes);
  };
  return {
    ...info,
    root,
    signer,
    /** What a test build of the program needs to fetch from this host and trust its manifests. */
    env: {
      DV_TEST_DOWNLOAD_CA: info.ca,
      DV_TEST_DOWNLOAD_CONNECT_TO: info.connectTo,
      DV_TEST_MANIFEST_KEY: signer.publicKeyBase64,
    },
    put,
    putSigned(key, bytes) {
      put(key, bytes);
      put(`${key}.sig`, signer.signatureFile(bytes));
    },
    /** Replaces the per-path script (see README.md); read again for every request. */
    script(paths) {
      writeFileSync(`${scriptFile}.tmp`, JSON.stringify(paths));
      renameSync(`${scriptFile}.tmp`, scriptFile);
    },
    /** How often `key` was requested so far (every request made before the call is counted). */
    async requests(key) {
      const synced = `synced ${++syncs}`;
      const seen = new Promise((resolve, reject) => {
        if (child.exitCode !== null) reject(new Error("download-host has exited"));
        waiters.push({ line: synced, resolve });
      });
      child.stdin.write(`sync ${syncs}\n`);
      await seen;
      return lines.filter((l) => l === `GET /${key}`).length;
    },
    async close() {
      child.stdin.end();  // the host quits when its input ends
      if (child.exitCode === null) await new Promise((r) => child.once("exit", r));
      rmSync(work, { recursive: true, force: true });
    },
  };
}
