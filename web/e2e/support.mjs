// Shared pieces of the browser flows: a static server for the built pages, Debian's Chromium, a fake native
// channel installed before the page's scripts run, and a folder for screenshots.
import { createServer } from "node:http";
import { after, before } from "node:test";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { CONTENT_TYPES, launchChromium } from "./chromium.mjs";
import { createPtyRelay } from "../test/rpc/pty_relay_core.mjs";
import { startSim } from "./fixtures/keyboard_sim.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
export const BUILD_DIR = process.env.DV_BUILD_DIR ?? join(here, "..", "..", "build");
export const DIST = join(BUILD_DIR, "web", "dist");
export const OUTPUT = process.env.DV_TEST_OUTPUT ?? join(here, "..", "test-results");
mkdirSync(OUTPUT, { recursive: true });

/** Serves the built pages on a free loopback port with the desktop program's content security policy. */
export async function startServer() {
  statSync(join(DIST, "index.html"));
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    let file = join(DIST, path === "/" ? "index.html" : path);
    try {
      if (statSync(file).isDirectory()) file = join(file, "index.html");
      const body = readFileSync(file);
      res.writeHead(200, {
        "Content-Type": CONTENT_TYPES[extname(file)] ?? "application/octet-stream",
        "Content-Security-Policy":
          "default-src 'self'; connect-src 'self' http://127.0.0.1:9753; img-src 'self' blob: data:; object-src 'none'; base-uri 'self'",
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
  const browser = await launchChromium();
  return {
    browser,
    close: () => browser.close(),
  };
}

/**
 * The site's server and one Chromium for all of a file's flows: started before them, beside what
 * `more` starts (by name: `{ peer: buildPeer }`), and closed after them. The fields fill in once started.
 */
export function sharedBrowser(more = {}) {
  const shared = {};
  before(async () => {
    const names = Object.keys(more);
    const started = await Promise.all([startServer(), launch(), ...names.map((name) => more[name]())]);
    [shared.server, shared.chromium] = started;
    names.forEach((name, i) => (shared[name] = started[2 + i]));
  });
  after(async () => {
    await shared.chromium?.close();
    await shared.server?.close();
  });
  return shared;
}

/** The site's server and a Chromium for one flow, both closed through `defer` (see teardown) when it ends. */
export async function serveAndLaunch(defer) {
  const [server, chromium] = await Promise.all([startServer(), launch()]);
  defer(() => server.close());
  defer(() => chromium.close());
  return { server, chromium };
}

const NATIVE_CHANNEL = join(here, "fixtures", "native_channel.js");

/**
 * Installs the fake native channel (fixtures/native_channel.js) in every page of `context`: `answers`
 * are fixed answers by command ({value} or {reject}; "*" answers any other command), `native` maps
 * commands to handlers run in Node, and with `relay` the device link's remaining commands go to a
 * real pseudo-terminal (test/rpc/pty_relay_core.mjs). Returns `emit(event, payload)`, which delivers
 * a native event to the context's pages, and the relay. The first-run guide counts as seen (inside
 * the program it covers the window at a first start); flows about the guide pass `guide: true`.
 */
export async function installNative(
  context,
  { answers = {}, native = {}, relay: withRelay = false, guide = false } = {},
) {
  // Waits for elements are sized for a busy two-core machine; none of them is about speed.
  context.setDefaultTimeout(90_000);
  if (!guide) await context.addInitScript(seenGuide);
  const emit = (event, payload) => {
    for (const page of context.pages()) {
      page.evaluate(([e, p]) => window.__fakeIpc?.emit(e, p), [event, payload]).catch(() => {});
    }
  };
  const relay = withRelay ? createPtyRelay(emit) : undefined;
  const node = relay !== undefined || Object.keys(native).length > 0;
  if (node) {
    // Answers cross the binding as {value} or {reject}, so a rejection keeps its exact value (null too).
    await context.exposeBinding("dvInvoke", async (_source, command, args) => {
      const body = args && args.raw ? Uint8Array.from(args.raw) : args;
      try {
        if (native[command]) return { value: await native[command](body) };
        if (relay) return { value: await relay.invoke(command, body) };
        return { reject: `Command ${command} not found` };
      } catch (rejection) {
        return { reject: rejection ?? null };
      }
    });
  }
  await context.addInitScript(
    (config) => {
      window.__fakeIpcConfig = config;
    },
    { answers, node },
  );
  await context.addInitScript({ path: NATIVE_CHANNEL });
  return { emit, relay };
}

/**
 * Clean-ups for one test or suite, run in reverse order of set-up; each runs even when an earlier one
 * throws, and the first error is reported afterwards. `teardown(t)` hooks them to a node:test context.
 */
export class Teardown {
  #steps = [];
  add(step) {
    this.#steps.push(step);
    return step;
  }
  async run() {
    let first;
    for (const step of this.#steps.splice(0).reverse()) {
      try {
        await step();
      } catch (error) {
        first ??= error;
      }
    }
    if (first) throw first;
  }
}

export function teardown(t) {
  const steps = new Teardown();
  t.after(() => steps.run());
  return (step) => steps.add(step);
}

/** A temporary folder removed by `defer` (a teardown's add). */
export function tempDir(defer, prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  defer(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

/** Page storage as the pages of `context` find it when they start. */
export function presetStorage(context, entries) {
  return context.addInitScript((e) => {
    for (const [k, v] of Object.entries(e)) localStorage.setItem(k, v);
  }, entries);
}

function seenGuide() {
  try {
    localStorage.setItem("dv.onboarding.v1", "1");
  } catch {
    // A page without storage shows the guide; such a flow says so itself.
  }
}

// The floating windows' settings as the program stores them before the user changes any: the pages'
// own defaults (src/dashboard/controls/floatingDefaults.json) with no saved placement.
export const DEFAULT_FLOATING_CONFIG = Object.freeze({
  ...JSON.parse(readFileSync(new URL("../src/dashboard/controls/floatingDefaults.json", import.meta.url), "utf8")),
  placement: null,
});

// The dashboard's start-up reads: a monitor that is installed but stopped, a closed capsule. The
// layer-to-agent map the editor hands on once the layers are read is taken as the program takes it
// (written, null); unanswered, its error toast lay over the board.
const MONITOR_DEFAULTS = {
  monitor_status: { value: { installed: true, running: false, version: "builtin-1.1.5", mode: "codex" } },
  monitor_push_mapping: { value: null },
  floating_is_open: { value: false },
  floating_get_config: { value: DEFAULT_FLOATING_CONFIG },
};

export const NATIVE_DEFAULTS = {
  transport_close: { value: null },
  serial_list_devices: { value: [] },
  serial_last_port: { value: null },
  serial_driver_issue: { value: false },
  serial_repair_needed: { value: false },
  ...MONITOR_DEFAULTS,
};

/** Loads the built site and waits for the app's first commit: until then the page holds the first screen
 * drawn at build time, one copy per language and theme, which no flow means to look at. */
export async function gotoApp(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => !document.querySelector("#root > [data-first-screen]"));
}

/** A page of the built site; `native` installs the fake channel with these answers on top of the defaults. */
export async function openPage(
  browser,
  url,
  { native, storage, colorScheme = "light", viewport, locale, withoutSerial, guide } = {},
) {
  const context = await browser.newContext({
    viewport: viewport ?? { width: 1280, height: 720 },
    colorScheme,
    locale: locale ?? "zh-CN",
  });
  if (storage) await presetStorage(context, storage);
  if (withoutSerial)
    await context.addInitScript(() => Object.defineProperty(Navigator.prototype, "serial", { get: () => undefined }));
  // The pages read the monitor at its fixed address; no flow reads one that happens to run here.
  await context.route("http://127.0.0.1:9753/**", (route) => route.abort("connectionrefused"));
  if (native) await installNative(context, { answers: { ...NATIVE_DEFAULTS, ...native }, guide });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  page.on("console", (m) => {
    if (m.type() === "error" && /Content Security Policy|Refused/.test(m.text())) errors.push(new Error(m.text()));
  });
  await gotoApp(page, url);
  return { page, context, errors };
}

/** A screenshot once the entrance animations have played (they run on real time, also under a fake clock). */
export async function shot(page, name) {
  await page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity),
  );
  return page.screenshot({ path: join(OUTPUT, `${name}.png`) });
}

/** The steps of a numbered list (`.dv-steps`) whose number, icon and text boxes cover one another or leave
 * their row: one line of text per such step. */
export async function crowdedSteps(list) {
  return list.evaluate((ol) => {
    const crowded = [];
    for (const li of ol.querySelectorAll("li")) {
      const row = li.getBoundingClientRect();
      const parts = [...li.children].map((el) => el.getBoundingClientRect());
      const inside = parts.every(
        (b) => b.left >= row.left && b.right <= row.right && b.top >= row.top && b.bottom <= row.bottom,
      );
      const covered = parts.some((a, i) =>
        parts.slice(i + 1).some((b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom),
      );
      if (parts.length < 2 || !inside || covered) crowded.push(li.textContent);
    }
    return crowded;
  });
}

/** The elements inside each box matched by `boxes` whose own box leaves it (cut off or drawn over its neighbours):
 * one line per such element, its text first. */
export async function spilledOut(boxes) {
  return boxes.evaluateAll((list) =>
    list.flatMap((box) => {
      const outer = box.getBoundingClientRect();
      const edges = (r) => [r.left, r.top, r.right, r.bottom].map(Math.round).join(",");
      return [...box.querySelectorAll("*")].flatMap((el) => {
        const r = el.getBoundingClientRect();
        const out =
          r.width > 0 &&
          r.height > 0 &&
          (r.left < outer.left - 0.5 ||
            r.right > outer.right + 0.5 ||
            r.top < outer.top - 0.5 ||
            r.bottom > outer.bottom + 0.5);
        return out
          ? [`${el.textContent || el.getAttribute("aria-label") || el.tagName}: ${edges(r)} outside ${edges(outer)}`]
          : [];
      });
    }),
  );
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
export async function openPeerPage(
  browser,
  url,
  peerScript,
  { devices, keyboard, answers, storage, colorScheme = "light", clock } = {},
) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 }, colorScheme, locale: "zh-CN" });
  if (storage) await presetStorage(context, storage);
  await installNative(context, { answers });
  await context.addInitScript(
    (config) => {
      window.__peerConfig = config;
    },
    { devices: devices ?? [], keyboard: { ...KEYBOARD, ...keyboard } },
  );
  await context.addInitScript({ content: peerScript });
  const page = await context.newPage();
  if (clock) await page.clock.install();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  await gotoApp(page, url);
  return { page, context, errors };
}

/**
 * The built main window against the simulated keyboard on a real pseudo-terminal: the simulator runs
 * on a stable link in a temporary folder that its device list offers, and the page's device-link
 * commands are relayed to it. Everything is torn down through `defer` (see `teardown`).
 */
// A page zoom of z in a window of w × h is a viewport of w/z × h/z with a device scale factor of z.
export async function openSimPage(
  browser,
  url,
  defer,
  { simArgs = [], native = {}, storage, lang, colorScheme = "light", viewport, zoom = 1 } = {},
) {
  const dir = tempDir(defer, "dv-sim-");
  const port = join(dir, "kbd");
  const sim = startSim(["--link", port, ...simArgs]);
  defer(() => sim.stop());
  await sim.ready;
  const { width, height } = viewport ?? { width: 1280, height: 720 };
  const context = await browser.newContext({
    viewport: { width: Math.round(width / zoom), height: Math.round(height / zoom) },
    deviceScaleFactor: zoom,
    colorScheme,
    locale: "zh-CN",
  });
  defer(() => context.close());
  const device = { label: "Dorvalink K60", id: port, kind: "studio", busyReason: null };
  const { relay } = await installNative(context, {
    answers: MONITOR_DEFAULTS,
    relay: true,
    native: {
      serial_list_devices: () => (existsSync(port) ? [{ ...device, connected: false }] : []),
      serial_last_port: () => port,
      serial_driver_issue: () => false,
      serial_repair_needed: () => false,
      ...native,
    },
  });
  defer(() => relay.closeAll());
  await presetStorage(context, { ...storage, ...(lang ? { "ezadir-language": lang } : {}) });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  if (process.env.DV_E2E_DEBUG) page.on("console", (m) => console.log(`page ${port}:`, m.type(), m.text()));
  await gotoApp(page, url);
  return { page, context, sim, port, errors };
}

/** An element's box once the layout has settled: the same over five frames in a row (chunks, fonts and
 * the key names may still be arriving when an element first shows). */
export const settledBox = (locator) =>
  locator.evaluate(
    (e) =>
      new Promise((resolve) => {
        let last = "";
        let same = 0;
        const frame = () => {
          const r = e.getBoundingClientRect();
          const box = { x: r.x, y: r.y, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
          const text = JSON.stringify(box);
          same = text === last ? same + 1 : 0;
          last = text;
          if (same >= 5) resolve(box);
          else requestAnimationFrame(frame);
        };
        frame();
      }),
  );

/** The simulated keyboard unlocked, no port remembered: the editor once the user picks the keyboard. */
export const UNLOCKED_SIM = { simArgs: ["--unlocked"], native: { serial_last_port: () => null } };

/**
 * A key cap's accessible name: its number as the key panel shows it, then what the key does.
 */
export const keyCapName = (n, lang = "zh") =>
  new RegExp(`^${lang === "zh" ? `第 ${n} 键位` : `Key position ${n}`}(：|: |$)`);

/**
 * On the Chinese page: binds the key at position 16 (key 16 as the panel numbers it) of the first layer to mute through its key table and waits for the
 * toolbar's unsaved mark, so that the keyboard holds a change not saved yet.
 */
export async function bindFirstLayerKey17ToMute(page, layers) {
  await layers.getByRole("row").first().click();
  await page.getByRole("button", { name: keyCapName(16) }).click();
  await page.locator(".dv-palette__name", { hasText: /^按键$/ }).waitFor();
  await page.getByRole("button", { name: /^键值 1:/ }).click();
  await page.getByPlaceholder("搜索中文名、英文名或 ZMK 键码...").fill("c_mute");
  await page.locator(".dv-tile", { hasText: "静音" }).first().click();
  await page.getByRole("img", { name: "有未保存的更改" }).waitFor();
}

/**
 * Chooses the keyboard in the connection dialog and waits for `connected`. The keyboard has 1 s to answer
 * the handshake; on a loaded machine the first answer through the test relay can come later, and the
 * dialog then says the device did not answer and offers the row again. The flow then chooses it again, as
 * a user would, up to `tries` times (on a machine that busy, several first answers in a row can be late).
 * A handshake the page called failed is over: the keyboard connecting after that without being chosen
 * again is a fault of the page, and fails the flow.
 */
export async function chooseKeyboard(
  page,
  connected,
  { row = page.getByRole("option", { name: /Dorvalink K60/ }), tries = 5, timeout = 90_000 } = {},
) {
  const noAnswer = page.locator(".dv-toast").filter({ hasText: /设备没有应答|device did not answer/ });
  const device = page.locator(".dv-device-trigger");
  for (let attempt = 1; ; attempt++) {
    await row.click();
    await connected.or(noAnswer).first().waitFor({ timeout });
    if (!(await noAnswer.count()) || attempt === tries) break;
    if (await device.isVisible()) throw new Error("connected after saying that the device did not answer");
    // Closed by an event on its button, not a press at its place: the toast may leave on its own
    // meanwhile, and a press there then lands on the dialog's backdrop and dismisses the dialog.
    await noAnswer
      .getByRole("button")
      .first()
      .dispatchEvent("click", undefined, { timeout: 10_000 })
      .catch(() => {});
    await noAnswer.first().waitFor({ state: "detached", timeout });
  }
  await connected.waitFor({ timeout });
}
