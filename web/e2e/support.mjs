// Shared pieces of the browser flows: a static server for web/dist, Debian's Chromium, a fake native
// channel installed before the page's scripts run, and a folder for screenshots.
import { createServer } from "node:http";
import { mkdirSync, readFileSync, statSync } from "node:fs";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = fileURLToPath(new URL(".", import.meta.url));
export const DIST = join(here, "..", "dist");
export const OUTPUT = process.env.DV_TEST_OUTPUT ?? join(here, "..", "test-results");
mkdirSync(OUTPUT, { recursive: true });

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".json": "application/json",
};

/** Serves web/dist on a free loopback port with the desktop program's content security policy. */
export async function startServer() {
  statSync(join(DIST, "index.html"));
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    let file = join(DIST, path === "/" ? "index.html" : path);
    try {
      if (statSync(file).isDirectory()) file = join(file, "index.html");
      const body = readFileSync(file);
      res.writeHead(200, {
        "Content-Type": TYPES[extname(file)] ?? "application/octet-stream",
        "Content-Security-Policy": "default-src 'self'; img-src 'self' blob: data:; object-src 'none'; base-uri 'self'",
      });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) };
}

/** Chromium with a fresh, empty profile (Playwright makes and removes it). */
export async function launch() {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    browser,
    close: () => browser.close(),
  };
}

/**
 * The fake native channel. `config` answers commands by name with {value} or {reject}; the page's
 * `__fakeIpc` lets a test emit events, read the calls and change answers.
 */
function installFakeIpc(config) {
  const listeners = new Map();
  const answers = new Map(Object.entries(config.answers ?? {}));
  const calls = [];
  const fake = {
    calls,
    answers,
    set(command, answer) {
      answers.set(command, answer);
    },
    emit(event, payload) {
      for (const h of [...(listeners.get(event) ?? [])]) h(payload);
    },
    count(command) {
      return calls.filter((c) => c.command === command).length;
    },
  };
  window.__fakeIpc = fake;
  window.__DV_IPC__ = {
    invoke(command, args) {
      calls.push({ command, args: args instanceof Uint8Array ? Array.from(args) : args });
      const answer = answers.get(command);
      if (!answer) return Promise.reject(`unknown command ${command}`);
      if (typeof answer === "function") return Promise.resolve().then(() => answer(args));
      return "reject" in answer ? Promise.reject(answer.reject) : Promise.resolve(structuredClone(answer.value));
    },
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
  };
}

export const NATIVE_DEFAULTS = {
  transport_close: { value: null },
  serial_list_devices: { value: [] },
  serial_last_port: { value: null },
  serial_driver_issue: { value: false },
  serial_repair_needed: { value: false },
  // The dashboard's start-up reads: a monitor that is installed but stopped, a closed capsule.
  monitor_status: { value: { installed: true, running: false, version: "builtin-1.1.5", mode: "codex" } },
  floating_is_open: { value: false },
  floating_get_config: {
    value: { alwaysOnTop: true, clickThrough: false, showTokens: true, showStates: true, collapsed: false, x: null, y: null, placement: null },
  },
};

/** A page of the built site; `native` installs the fake channel with these answers on top of the defaults. */
export async function openPage(browser, url, { native, storage, colorScheme = "light", viewport, locale, withoutSerial } = {}) {
  const context = await browser.newContext({
    viewport: viewport ?? { width: 1280, height: 720 },
    colorScheme,
    locale: locale ?? "zh-CN",
  });
  if (storage) {
    await context.addInitScript((entries) => {
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, storage);
  }
  if (withoutSerial) await context.addInitScript(() => Object.defineProperty(Navigator.prototype, "serial", { get: () => undefined }));
  if (native) await context.addInitScript(installFakeIpc, { answers: { ...NATIVE_DEFAULTS, ...native } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  page.on("console", (m) => {
    if (m.type() === "error" && /Content Security Policy|Refused/.test(m.text())) errors.push(new Error(m.text()));
  });
  await page.goto(url);
  return { page, context, errors };
}

/** A screenshot once the entrance animations have played (they run on real time, also under a fake clock). */
export async function shot(page, name) {
  await page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity),
  );
  return page.screenshot({ path: join(OUTPUT, `${name}.png`) });
}

export const KEYBOARD = {
  name: "Dorvalink K60",
  serial: [0xa1, 0xb2, 0xc3, 0xd4],
  version: "fw-20250301",
  batteryLevel: 85,
  batteryValid: true,
  locked: false,
  silent: false,
};

/**
 * A page whose native side is the keyboard peer (e2e/peer): `devices` are listed, the port opens, and
 * the keyboard answers over the real framing and message set. `clock` installs Playwright's clock.
 */
export async function openPeerPage(browser, url, peerScript, { devices, keyboard, answers, storage, colorScheme = "light", clock } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 }, colorScheme, locale: "zh-CN" });
  if (storage) {
    await context.addInitScript((entries) => {
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, storage);
  }
  await context.addInitScript((config) => {
    window.__peerConfig = config;
  }, { devices: devices ?? [], keyboard: { ...KEYBOARD, ...keyboard }, answers: answers ?? {} });
  await context.addInitScript({ content: peerScript });
  const page = await context.newPage();
  if (clock) await page.clock.install();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  await page.goto(url);
  return { page, context, errors };
}
