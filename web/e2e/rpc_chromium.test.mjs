// The page's keyboard client inside Chromium, talking to the simulated keyboard through a real
// pseudo-terminal; the device link's commands and events are relayed from Node in place of the
// desktop program's native side.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";
import { createPtyRelay } from "../test/rpc/pty_relay_core.mjs";
import { startSim } from "./fixtures/keyboard_sim.mjs";

const web = path.dirname(path.dirname(fileURLToPath(import.meta.url)));

test("page client in Chromium: handshake, unlock, keymap and macros, unplug with calls pending", async (t) => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "dv-rpc-e2e-"));
  t.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

  await build({
    configFile: false,
    root: web,
    logLevel: "error",
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      outDir: path.join(tmp, "bundle"),
      emptyOutDir: true,
      lib: { entry: path.join(web, "e2e/fixtures/rpc_page.ts"), name: "rpcE2E", formats: ["iife"], fileName: () => "rpc_page.js" },
    },
  });

  const link = path.join(tmp, "kbd");
  const sim = startSim(["--link", link]);
  t.after(() => sim.child.kill());
  await sim.ready;

  const context = await chromium.launchPersistentContext(path.join(tmp, "profile"), {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  t.after(() => context.close());
  const page = context.pages()[0] ?? (await context.newPage());
  const relay = createPtyRelay((event, payload) => {
    page.evaluate(([e, p]) => window.__dvEmit(e, p), [event, payload]).catch(() => {});
  });
  t.after(() => relay.closeAll());
  // The page's native channel: raw bodies cross as arrays, events come back through __dvEmit.
  await page.exposeBinding("dvInvoke", (_source, command, args) =>
    relay.invoke(command, args && args.raw ? Uint8Array.from(args.raw) : args),
  );
  await page.exposeBinding("simCommand", (_source, line) => sim.command(line));
  await page.addInitScript(() => {
    const listeners = new Map();
    window.__dvEmit = (event, payload) => {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    };
    window.__DV_IPC__ = {
      invoke: (command, args) => window.dvInvoke(command, args instanceof Uint8Array ? { raw: Array.from(args) } : args),
      listen(event, handler) {
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event).add(handler);
        return () => listeners.get(event).delete(handler);
      },
    };
  });
  await page.goto("about:blank");
  await page.addScriptTag({ path: path.join(tmp, "bundle", "rpc_page.js") });

  const result = await page.evaluate((port) => window.rpcE2E.session(port), link);
  assert.deepEqual(result, {
    connected: true,
    atConnect: { name: "Dorvalink K60", serial: "d04b6001abacad7f", version: "2.3.1", battery: { level: 87, valid: true } },
    lockState: 0,
    lockNotification: 1,
    serialAgain: "d04b6001abacad7f",
    layers: ["Base:61", "Codex:61", "WorkBuddy:61", "Fn:61", "Media:61"],
    macroNames: ["Copy", "Sign-off", "问候语", "Drag and drop"],
    pendingAfterUnplug: ["No response", "No response"],
    afterUnplug: { name: null, serial: null, version: "2.3.1", battery: null, connection: null },
  });
});
