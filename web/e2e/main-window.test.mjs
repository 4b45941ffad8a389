// Browser flows of the main window that need no keyboard: first start, language, theme, roles and
// the connection dialog fed by a fake native side.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  gotoApp,
  installNative,
  launch,
  NATIVE_DEFAULTS,
  openPage,
  presetStorage,
  shot,
  startServer,
} from "./support.mjs";

let server;
let chromium;
before(async () => {
  server = await startServer();
  chromium = await launch();
});
after(async () => {
  await chromium?.close();
  await server?.close();
});

const studio = { label: "Dorvalink K60", id: "/dev/ttyACM1", kind: "studio", busyReason: null, connected: false };
const heldByMonitor = {
  label: "Dorvalink K60",
  id: "/dev/ttyACM2",
  kind: "busy",
  busyReason: "被监控程序占用",
  connected: false,
  busyCause: "monitor",
};

describe("main window", () => {
  it("starts in Chinese with an empty storage and remembers a switch to English", async () => {
    const { page, context, errors } = await openPage(chromium.browser, server.url, { native: {} });
    await page.getByRole("heading", { name: "欢迎使用 Dorvalink Studio" }).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.lang), "zh-CN");
    assert.equal(await page.evaluate(() => localStorage.getItem("ezadir-language")), "zh");
    await shot(page, "main-zh-light-connect-dialog");

    await page.keyboard.press("Escape");
    await page.getByRole("heading", { name: "未连接键盘" }).waitFor();
    await shot(page, "main-zh-light-not-connected");
    await page.getByRole("button", { name: "选项" }).click();
    await page.getByRole("menuitem", { name: "English" }).click();
    await page.getByRole("heading", { name: "No keyboard connected" }).waitFor();
    assert.equal(await page.evaluate(() => document.body.lang), "en");

    await page.reload();
    await page.getByRole("heading", { name: "Welcome to Dorvalink Studio" }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem("ezadir-language")), "en");
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("switches the theme from the menu and follows the system under 'Follow system'", async () => {
    const { page, context } = await openPage(chromium.browser, server.url, {
      native: {},
      storage: { "ezadir-language": "en" },
    });
    const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
    await page.getByRole("heading", { name: "Welcome to Dorvalink Studio" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("heading", { name: "No keyboard connected" }).waitFor();
    assert.equal(await theme(), "light");
    await page.getByRole("button", { name: "Options" }).click();
    await shot(page, "main-en-light-options-menu");
    await page.getByRole("menuitem", { name: "Dark" }).click();
    assert.equal(await theme(), "dark");
    assert.equal(await page.evaluate(() => localStorage.getItem("dv.theme")), "dark");
    assert.equal(await page.evaluate(() => document.documentElement.style.colorScheme), "dark");
    await page.getByRole("button", { name: "Options" }).click();
    await shot(page, "main-en-dark-options-menu");
    await page.getByRole("menuitem", { name: "Follow system" }).click();
    assert.equal(await theme(), "light");
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    await shot(page, "main-en-dark-not-connected");
    await context.close();
  });

  it("paints the stored theme before the main script runs", async () => {
    const context = await chromium.browser.newContext({ colorScheme: "dark" });
    await context.addInitScript(() => localStorage.setItem("dv.theme", "system"));
    const page = await context.newPage();
    await page.route(/\/assets\/index-.*\.js$/, (route) => route.abort());
    await page.goto(server.url);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
    await context.close();
  });

  // The first screen drawn into the page at build time, as the page shows it before any script of its
  // own has run, and the app's own frame once its connection dialog is closed: the same elements.
  // Compared as elements, attributes (in any order) and texts.
  const frameMarkup = (page, selector) =>
    page.evaluate((selector) => {
      const skipped = ["id", "inert", "aria-hidden", "data-first-screen"];
      const markup = (node) => {
        if (node.nodeType === Node.TEXT_NODE) return node.data;
        if (node.nodeType !== Node.ELEMENT_NODE || node.localName === "dialog") return "";
        const attributes = [...node.attributes]
          .filter((a) => !skipped.includes(a.name))
          .map((a) => ` ${a.name}="${a.value}"`)
          .sort();
        return `<${node.localName}${attributes.join("")}>${[...node.childNodes].map(markup).join("")}</${node.localName}>`;
      };
      return markup(document.querySelector(selector));
    }, selector);
  for (const [lang, theme] of [
    ["zh", "light"],
    ["zh", "dark"],
    ["en", "light"],
    ["en", "dark"],
  ]) {
    it(`shows the app's own first screen (${lang}, ${theme}) before its scripts run`, async () => {
      const storage = { "ezadir-language": lang, "dv.theme": theme };
      const before = await openPage(chromium.browser, server.url, { native: {}, storage });
      await before.page.route(/\/assets\/index-.*\.js$/, (route) => route.abort());
      await before.page.reload();
      // The boot script names the copy that shows once the interface's font is there.
      await before.page.waitForFunction(() => document.documentElement.hasAttribute("data-first-screen"));
      const shown = await before.page.evaluate(() =>
        [...document.querySelectorAll("[data-first-screen]")]
          .filter((e) => e !== document.documentElement && e.getClientRects().length > 0)
          .map((e) => e.dataset.firstScreen),
      );
      assert.deepEqual(shown, [`${lang}-${theme}`]);
      const drawn = await frameMarkup(before.page, `#root > [data-first-screen="${lang}-${theme}"]`);
      await shot(before.page, `main-${lang}-${theme}-first-screen`);
      await before.context.close();

      const { page, context } = await openPage(chromium.browser, server.url, { native: {}, storage });
      await page.getByRole("dialog").waitFor();
      await page.keyboard.press("Escape");
      await page.getByRole("main").waitFor();
      assert.equal(await page.locator("[data-first-screen]:not(html)").count(), 0);
      assert.equal(await frameMarkup(page, "#root > .dv-app"), drawn);
      await shot(page, `main-${lang}-${theme}-app-first-screen`);
      await context.close();
    });
  }

  // The font files ship with the pages; a wrong name or a failed load still draws (the system's faces
  // have the same glyphs), so only this tells that the page's own font is the one in use.
  for (const lang of ["zh", "en"]) {
    it(`loads the Chinese interface's font before its first screen shows only in Chinese (${lang})`, async () => {
      const storage = { "ezadir-language": lang, "dv.theme": "light" };
      const { page, context } = await openPage(chromium.browser, server.url, { native: {}, storage });
      await page.route(/\/assets\/index-.*\.js$/, (route) => route.abort());
      await page.reload();
      await page.waitForFunction(() => document.documentElement.hasAttribute("data-first-screen"));
      const faces = await page.evaluate(() =>
        [...document.fonts].filter((f) => f.family.replaceAll('"', "") === "Dorvalink CJK").map((f) => f.status),
      );
      assert.deepEqual(faces, lang === "zh" ? ["loaded", "loaded"] : []);
      if (lang === "zh") {
        // Each of the first screen's Chinese texts is drawn in that font, in both its weights.
        const cdp = await context.newCDPSession(page);
        await cdp.send("DOM.enable");
        await cdp.send("CSS.enable");
        const { root } = await cdp.send("DOM.getDocument");
        for (const selector of [
          '[data-first-screen="zh-light"] .dv-state-card h2',
          '[data-first-screen="zh-light"] .dv-state-card p',
        ]) {
          const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector });
          const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
          assert.ok(
            fonts.some((f) => f.isCustomFont && /CJK/.test(f.familyName)),
            `${selector}: ${JSON.stringify(fonts)}`,
          );
          assert.ok(
            !fonts.some((f) => !f.isCustomFont && /CJK/.test(f.familyName)),
            `${selector}: ${JSON.stringify(fonts)}`,
          );
        }
      }
      await context.close();
    });
  }

  it("shows the Chinese first screen and the app in the system's faces when the interface's font fails to load", async () => {
    const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 720 } });
    await presetStorage(context, { "ezadir-language": "zh", "dv.onboarding.v1": "1" });
    await installNative(context, { answers: NATIVE_DEFAULTS });
    await context.route("**/NotoSansCJKsc-*.otf", (route) => route.abort());
    const page = await context.newPage();
    await page.goto(server.url);
    await page.waitForFunction(() => document.documentElement.getAttribute("data-first-screen") === "zh-light");
    await page.getByRole("heading", { name: "欢迎使用 Dorvalink Studio" }).waitFor();
    await context.close();
  });

  it("draws its Latin text at once while the web font is on its way, as wide as it is drawn after", async () => {
    const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 720 } });
    await presetStorage(context, { "ezadir-language": "en", "dv.onboarding.v1": "1" });
    await installNative(context, { answers: NATIVE_DEFAULTS });
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await context.route("**/Inter.woff2", async (route) => {
      await held;
      await route.continue();
    });
    const page = await context.newPage();
    await page.goto(server.url, { waitUntil: "commit" });
    await page.waitForFunction(
      () => document.querySelector(".dv-state-card") && !document.querySelector("#root > [data-first-screen]"),
    );
    // How wide each text of the card is drawn now: its lines' widths added up.
    const widths = () =>
      page.evaluate(() =>
        [...document.querySelectorAll(".dv-state-card :is(h2, p, .dv-steps__number, .dv-steps__text, .dv-btn)")].map(
          (el) => {
            const range = document.createRange();
            range.selectNodeContents(el);
            const width = [...range.getClientRects()].reduce((sum, line) => sum + line.width, 0);
            return { text: el.textContent, width: Math.round(width) };
          },
        ),
      );
    const faces = () =>
      page.evaluate(() =>
        [...document.fonts]
          .filter((f) => f.family.replaceAll('"', "") === "Inter")
          .map((f) => ({ display: f.display, status: f.status })),
      );
    assert.deepEqual(await faces(), [{ display: "swap", status: "loading" }]);
    const early = await widths();
    release();
    await page.evaluate(() => document.fonts.load("16px Inter"));
    assert.deepEqual(await faces(), [{ display: "swap", status: "loaded" }]);
    const late = await widths();
    assert.deepEqual(
      late.map((w) => w.text),
      early.map((w) => w.text),
    );
    // Single glyphs differ between any two faces; a text's run of words may differ by a few per cent, the
    // whole card by less.
    const words = (list) => list.filter((w) => w.text.length >= 5);
    const total = (list) => words(list).reduce((sum, w) => sum + w.width, 0);
    const report = `before: ${JSON.stringify(early)}, after: ${JSON.stringify(late)}`;
    assert.deepEqual(
      words(early).filter((w, i) => Math.abs(words(late)[i].width / w.width - 1) > 0.06),
      [],
      report,
    );
    assert.ok(Math.abs(total(late) / total(early) - 1) < 0.015, report);
    await context.close();
  });

  it("shows no first screen in the floating windows", async () => {
    const context = await chromium.browser.newContext();
    const page = await context.newPage();
    await page.route(/\/assets\/index-.*\.js$/, (route) => route.abort());
    for (const role of ["floating", "floating-detail"]) {
      await page.goto(`${server.url}?window=${role}`);
      assert.equal(await page.evaluate(() => document.documentElement.hasAttribute("data-first-screen")), false);
      assert.equal(await page.locator("header").first().isVisible(), false);
    }
    await context.close();
  });

  for (const [query, floating] of [
    ["", false],
    ["?window=", false],
    ["?window=main", false],
    ["?window=xyz", false],
    ["?window=floating", true],
    ["?window=floating-detail", true],
  ]) {
    it(`takes its role from "${query || "no query"}"`, async () => {
      const { page, context } = await openPage(chromium.browser, server.url + query, { native: {} });
      // The app's first commit replaces the first screen drawn into the page.
      await page.waitForFunction(() => document.querySelector("#root > :not([data-first-screen])"));
      assert.equal(await page.evaluate(() => document.body.classList.contains("dv-floating")), floating);
      assert.equal(await page.evaluate(() => window.__fakeIpc.count("transport_close")), floating ? 0 : 1);
      await context.close();
    });
  }

  it("offers the browser's serial port in a plain browser", async () => {
    const { page, context } = await openPage(chromium.browser, server.url, { storage: { "ezadir-language": "en" } });
    await page.getByText("Select a connection type.").waitFor();
    await page.getByRole("button", { name: "USB" }).waitFor();
    await context.close();
  });

  it("offers the browser prompt when there is no way to reach a keyboard", async () => {
    const { page, context } = await openPage(chromium.browser, server.url, {
      storage: { "ezadir-language": "en" },
      withoutSerial: true,
    });
    const link = page.getByRole("link", { name: "Download our cross platform application." });
    await link.waitFor();
    assert.equal(await link.getAttribute("href"), "/download");
    assert.equal(await page.getByRole("option").count(), 0);
    await context.close();
  });
});

describe("connection dialog", () => {
  it("lists odd entries as text, disables a port held by the monitor and stops the monitor", async () => {
    const devices = [
      studio,
      heldByMonitor,
      { label: "<img src=x onerror=alert(1)>", id: "/dev/ttyUSB0", kind: "gadget", busyReason: null, connected: false },
      { label: "", id: "/dev/ttyUSB1", kind: "other" },
      { label: "ghost", kind: "studio" },
      { label: "Monitor port", id: "/dev/ttyACM0", kind: "monitor", busyReason: null, connected: false },
    ];
    const { page, context, errors } = await openPage(chromium.browser, server.url, {
      native: { serial_list_devices: { value: devices }, monitor_stop: { value: { running: false } } },
    });
    await page.getByRole("option", { name: "Dorvalink K60（/dev/ttyACM1）" }).waitFor();
    const names = await page.getByRole("option").evaluateAll((els) => els.map((e) => e.getAttribute("aria-label")));
    assert.deepEqual(names, [
      "Dorvalink K60（/dev/ttyACM1）",
      "Dorvalink K60（/dev/ttyACM2）",
      "<img src=x onerror=alert(1)>（/dev/ttyUSB0）",
      "/dev/ttyUSB1（/dev/ttyUSB1）",
    ]);
    assert.equal(await page.locator("dialog img").count(), 0);
    const held = page.getByRole("option", { name: "Dorvalink K60（/dev/ttyACM2）" });
    assert.equal(await held.getAttribute("aria-disabled"), "true");
    assert.match(await held.textContent(), /（被监控程序占用）/);
    await shot(page, "connect-dialog-odd-entries");

    const lists = () => page.evaluate(() => window.__fakeIpc.count("serial_list_devices"));
    const before = await lists();
    await page.getByRole("button", { name: "停止监控后重试" }).click();
    await page.waitForFunction((n) => window.__fakeIpc.count("serial_list_devices") > n, before);
    const calls = await page.evaluate(() => window.__fakeIpc.calls.map((c) => c.command));
    assert.ok(calls.lastIndexOf("monitor_stop") < calls.lastIndexOf("serial_list_devices"));
    assert.ok((await lists()) > before);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("rescans every 2.5 s for 20 s while no keyboard shows up, then only on focus", async () => {
    const context = await chromium.browser.newContext();
    const page = await context.newPage();
    await page.clock.install();
    await installNative(context, { answers: { ...NATIVE_DEFAULTS, serial_driver_issue: { value: true } } });
    await gotoApp(page, server.url);
    await page.getByRole("button", { name: "以管理员身份安装驱动" }).waitFor();
    const scans = () => page.evaluate(() => window.__fakeIpc.count("serial_list_devices"));
    // The window's own focus starts a scan as well: let it arrive before counting.
    await page.waitForFunction(() => document.hasFocus());
    const first = await scans();
    await page.clock.runFor(2600);
    assert.equal(await scans(), first + 1);
    await page.clock.runFor(25000);
    const settled = await scans();
    assert.ok(settled >= first + 7 && settled <= first + 9, `scans after 20 s: ${settled - first}`);
    await page.clock.runFor(10000);
    assert.equal(await scans(), settled);
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.clock.runFor(100);
    assert.equal(await scans(), settled + 1);
    await shot(page, "connect-dialog-driver-issue");
    await context.close();
  });

  it("reports a driver install that cannot start", async () => {
    const { page, context } = await openPage(chromium.browser, server.url, {
      native: { serial_driver_issue: { value: true }, install_usbser_driver: { reject: "cannot start" } },
      storage: { "ezadir-language": "en" },
    });
    await page.getByRole("button", { name: "Install driver (admin)" }).click();
    await page.getByText("Could not launch the driver install.").waitFor();
    await context.close();
  });

  it("switches to Bluetooth: the keyboards there, none with a pairing hint, a failed list said once", async () => {
    const ble = { label: "Dorvalink K60", id: '{"Unix":[47,111]}', kind: "other", busyReason: null, connected: false };
    for (const [lang, colorScheme, viewport] of [
      ["zh", "light", { width: 1280, height: 720 }],
      ["en", "dark", { width: 1024, height: 640 }],
    ]) {
      const { page, context, errors } = await openPage(chromium.browser, server.url, {
        native: { serial_list_devices: { value: [studio] }, gatt_list_devices: { value: [ble] } },
        storage: { "ezadir-language": lang },
        colorScheme,
        viewport,
      });
      const bluetooth = lang === "zh" ? "蓝牙" : "Bluetooth";
      await page.getByRole("option", { name: "Dorvalink K60（/dev/ttyACM1）" }).waitFor();
      await page.getByRole("radio", { name: bluetooth }).click();
      await page.getByRole("option", { name: `Dorvalink K60（${bluetooth}）` }).waitFor();
      assert.equal(await page.getByRole("option").count(), 1);
      await shot(page, `connect-dialog-bluetooth-${lang}-${colorScheme}-${viewport.width}`);
      assert.deepEqual(errors, []);
      await context.close();
    }

    const { page, context } = await openPage(chromium.browser, server.url, {
      native: { gatt_list_devices: { value: [] } },
      storage: { "ezadir-language": "en" },
    });
    await page.getByRole("radio", { name: "Bluetooth" }).click();
    await page.getByText("No connected Bluetooth keyboard found.").waitFor();
    await page.getByText(/Pair the keyboard in the system's Bluetooth settings/).waitFor();
    await shot(page, "connect-dialog-bluetooth-empty");
    await page.evaluate(() => window.__fakeIpc.set("gatt_list_devices", { reject: null }));
    await page.getByRole("button", { name: "Scan again" }).click();
    await page.getByText("The device list could not be read.").first().waitFor();
    await context.close();
  });
});
