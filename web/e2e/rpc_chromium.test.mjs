// The page's keyboard client inside Chromium, talking to the simulated keyboard through a real
// pseudo-terminal; the device link's commands and events are relayed from Node in place of the
// desktop program's native side.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { installNative, launch, teardown, tempDir } from "./support.mjs";
import { startSim } from "./fixtures/keyboard_sim.mjs";

const web = path.dirname(path.dirname(fileURLToPath(import.meta.url)));

test("page client in Chromium: handshake, unlock, keymap and macros, unplug with calls pending", async (t) => {
  const defer = teardown(t);
  const tmp = tempDir(defer, "dv-rpc-e2e-");

  await build({
    configFile: false,
    root: web,
    logLevel: "error",
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      outDir: path.join(tmp, "bundle"),
      emptyOutDir: true,
      lib: {
        entry: path.join(web, "e2e/fixtures/rpc_page.ts"),
        name: "rpcE2E",
        formats: ["iife"],
        fileName: () => "rpc_page.js",
      },
    },
  });

  const link = path.join(tmp, "kbd");
  const sim = startSim(["--link", link, "--log"]);
  defer(() => sim.stop());
  await sim.ready;

  const chromium = await launch();
  defer(() => chromium.close());
  const context = await chromium.browser.newContext();
  const { relay } = await installNative(context, { relay: true });
  defer(() => relay.closeAll());
  await context.exposeBinding("simCommand", (_source, line) => sim.command(line));
  await context.exposeBinding("simRequests", () => sim.requests());
  await context.exposeBinding("simRequestsRead", (_source, n) => sim.requestsRead(n).then(() => null));
  const page = await context.newPage();
  await page.goto("about:blank");
  await page.addScriptTag({ path: path.join(tmp, "bundle", "rpc_page.js") });

  const result = await page.evaluate((port) => window.rpcE2E.session(port), link);
  assert.deepEqual(result, {
    connected: true,
    atConnect: {
      name: "Dorvalink K60",
      serial: "d04b6001abacad7f",
      version: "2.3.1",
      battery: { level: 87, valid: true },
    },
    lockState: 0,
    lockNotification: 1,
    serialAgain: "d04b6001abacad7f",
    layers: ["Base:61", "Codex:61", "WorkBuddy:61", "Fn:61", "Media:61"],
    macroNames: ["Copy", "Sign-off", "问候语", "Drag and drop"],
    pendingAfterUnplug: ["No response", "No response"],
    afterUnplug: { name: null, serial: null, version: "2.3.1", battery: null, connection: null },
  });
});
