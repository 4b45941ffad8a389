// The whole main window (the built site) against the simulated keyboard over a real pty: connect
// from the device list, then edit a key in the keymap editor and save.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { spawn } from "node:child_process";
import readline from "node:readline";
import { launch, shot, startServer } from "./support.mjs";
import { createPtyRelay } from "../test/rpc/pty_relay_core.mjs";
import { simBinary } from "./fixtures/editor_harness.mjs";

function startSim(args) {
  const child = spawn(simBinary, args);
  const waiters = [];
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    const i = waiters.findIndex((w) => w.match(line));
    if (i >= 0) waiters.splice(i, 1)[0].resolve(line);
  });
  const next = (match) => new Promise((resolve) => waiters.push({ match, resolve }));
  return {
    child,
    ready: next((l) => l.startsWith("pty ")),
    state: async () => {
      const reply = next((l) => l.startsWith("state "));
      child.stdin.write("state\n");
      return JSON.parse((await reply).slice(6));
    },
  };
}

test("main window: connect to the simulated keyboard, edit a key, save", async (t) => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "dv-main-editor-"));
  t.after(() => fs.rmSync(tmp, { recursive: true, force: true }));
  const link = path.join(tmp, "kbd");
  const sim = startSim(["--link", link, "--unlocked"]);
  t.after(() => sim.child.kill());
  await sim.ready;
  const [server, chromium] = await Promise.all([startServer(), launch()]);
  t.after(() => chromium.close());
  t.after(() => server.close());

  const context = await chromium.browser.newContext({ viewport: { width: 1440, height: 900 }, locale: "zh-CN" });
  const page = await context.newPage();
  const relay = createPtyRelay((event, payload) => {
    page.evaluate(([e, p]) => window.__dvEmit?.(e, p), [event, payload]).catch(() => {});
  });
  t.after(() => relay.closeAll());
  const device = { label: "Dorvalink K60", id: link, kind: "studio", busyReason: null, connected: false };
  const native = {
    serial_list_devices: () => [device],
    serial_last_port: () => null,
    serial_driver_issue: () => false,
    serial_repair_needed: () => false,
  };
  await page.exposeBinding("dvInvoke", (_source, command, args) => {
    if (native[command]) return native[command](args);
    return relay.invoke(command, args && args.raw ? Uint8Array.from(args.raw) : args);
  });
  await context.addInitScript(() => {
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
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  await page.goto(server.url);

  await page.getByRole("option", { name: new RegExp(`Dorvalink K60`) }).click();
  const layers = page.getByRole("listbox", { name: "键位层" });
  await layers.waitFor();
  await layers.getByRole("option", { name: /Fn/ }).click();
  await page.getByRole("button", { name: "第 17 键位" }).click();
  await page.locator(".dv-palette__name", { hasNotText: "选择行为" }).waitFor();
  await shot(page, "main-window-editor");

  await layers.getByRole("option").first().click();
  await page.getByRole("button", { name: "第 17 键位" }).click();
  await page.locator(".dv-palette__name", { hasText: /^按键$/ }).waitFor();
  await page.getByRole("button", { name: /^键值 1:/ }).click();
  await page.getByPlaceholder("搜索中文名、英文名或 ZMK 键码...").fill("c_mute");
  await page.locator(".dv-tile", { hasText: "静音" }).first().click();
  await page.getByRole("img", { name: "有未保存的更改" }).waitFor();
  assert.equal((await sim.state()).unsaved, true);
  await page.keyboard.press("Escape");
  await page.keyboard.press("Control+z");
  await page.getByRole("button", { name: /^键值 1:.*字母/ }).waitFor();
  await page.keyboard.press("Control+Shift+z");
  await page.getByRole("button", { name: /^键值 1:.*静音/ }).waitFor();
  await page.getByRole("button", { name: "保存" }).click();
  await page.getByText("已保存").waitFor();
  assert.equal((await sim.state()).unsaved, false);
  await shot(page, "main-window-editor-saved");
  assert.deepEqual(errors, []);
});
