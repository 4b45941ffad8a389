// The whole main window against the simulated keyboard on a real pseudo-terminal: the page's native
// channel is relayed from Node to the pty (the desktop program's relay stands in), so the page's RPC
// client, the connection flow and the editor talk to the simulator's firmware.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createPtyRelay } from "../test/rpc/pty_relay_core.mjs";
import { launch, shot, startServer } from "./support.mjs";
import { simBinary, startSim } from "./fixtures/keyboard_sim.mjs";


let server;
let chromium;
before(async () => {
  [server, chromium] = await Promise.all([startServer(), launch()]);
});
after(async () => {
  await chromium?.close();
  await server?.close();
});

/** A main window whose device list holds the simulator's port (a stable link to its current pty). */
async function openWithSimulator(t, { lang = "zh", colorScheme = "light", simArgs = [] } = {}) {
  const tmp = mkdtempSync(join(tmpdir(), "dv-main-sim-"));
  const port = join(tmp, "kbd");
  const sim = startSim(["--link", port, ...simArgs]);
  await sim.ready;
  const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 720 }, colorScheme });
  t.after(async () => {
    await context.close();
    sim.child.kill();
    rmSync(tmp, { recursive: true, force: true });
  });
  const page = await context.newPage();
  const relay = createPtyRelay((event, payload) => {
    page.evaluate(([e, p]) => window.__dvEmit(e, p), [event, payload]).catch(() => {});
  });
  t.after(() => relay.closeAll());
  const entry = { label: "Dorvalink K60", id: port, kind: "studio", busyReason: null };
  const native = {
    serial_list_devices: () => (existsSync(port) ? [{ ...entry, connected: false }] : []),
    serial_last_port: () => port,
    serial_driver_issue: () => false,
    serial_repair_needed: () => false,
  };
  await page.exposeBinding("dvInvoke", (_source, command, args) =>
    native[command] ? native[command](args) : relay.invoke(command, args && args.raw ? Uint8Array.from(args.raw) : args),
  );
  await page.addInitScript((storedLang) => {
    localStorage.setItem("ezadir-language", storedLang);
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
  }, lang);
  await page.goto(server.url);
  return { page, sim };
}

const row = (page) => page.getByRole("option", { name: /^Dorvalink K60（/ });
const layers = (page, lang) => page.getByRole("listbox", { name: lang === "zh" ? "键位层" : "Keymap Layer" });

describe("main window with the simulated keyboard", { skip: !existsSync(simBinary) && "keyboard simulator not built" }, () => {
  it("connects a locked keyboard, waits for the unlock, then shows its keymap", async (t) => {
    const { page, sim } = await openWithSimulator(t);
    await row(page).click();
    await page.locator("dialog.dv-unlock[open]").waitFor();
    await page.keyboard.press("Escape");
    assert.equal(await page.locator("dialog.dv-unlock").evaluate((d) => d.open), true);
    await sim.command("unlock");
    await page.waitForFunction(() => !document.querySelector("dialog.dv-unlock").open);
    await layers(page, "zh").waitFor();
    await shot(page, "main-zh-light-connected-keymap");
  });

  it("reconnects on its own when the keyboard is plugged back in", async (t) => {
    const { page, sim } = await openWithSimulator(t, { lang: "en", colorScheme: "dark", simArgs: ["--unlocked"] });
    await row(page).click();
    await layers(page, "en").waitFor();
    await shot(page, "main-en-dark-connected-keymap");
    await sim.command("unplug");
    await page.locator("dialog.dv-connect[open]").waitFor();
    await page.getByText("Connection lost — reconnecting automatically…").waitFor();
    await sim.command("replug");
    await page.getByText("Reconnected automatically").waitFor({ timeout: 10000 });
    await layers(page, "en").waitFor();
  });
});
