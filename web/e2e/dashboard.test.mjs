// The agent dashboard of the whole main window against the real monitor (a fixture home moved to
// today) and the simulated keyboard: the monitor's state in the sidebar, today's tokens and the
// slots in the token panel, the calendar of the monitor's history, and a layer renamed in the editor
// becoming the monitor's layer map.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  DEFAULT_FLOATING_CONFIG,
  chooseKeyboard,
  gotoApp,
  installNative,
  serveAndLaunch,
  shot,
  teardown,
  tempDir,
} from "./support.mjs";
import { startSim } from "./fixtures/keyboard_sim.mjs";
import { monitorCommands, routeToMonitor, startMonitor, todayUtc } from "./fixtures/monitor_fixture.mjs";

const DAY_MS = 86_400_000;
const dayKey = (offset) => new Date(todayUtc() + offset * DAY_MS).toISOString().slice(0, 10);
const WAIT = { timeout: 60_000 };

/** The panel's short form of a count (the page's own rule, repeated here for the expectations). */
function short(n) {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 10_000) return `${(n / 1_000).toFixed(1)}k`;
  return new Intl.NumberFormat("en").format(n);
}
const sum = (counts) =>
  ["codex", "workbuddy", "claude", "zcode", "trae", "deepseek"].reduce(
    (s, id) => s + (typeof counts?.[id] === "number" ? counts[id] : 0),
    0,
  );

/** The main window (zh, light, 1280×720) whose native side is the simulated keyboard's relay and the monitor's commands. */
async function openMainWindow(browser, url, { monitor, link }) {
  const context = await browser.newContext({
    viewport: { width: 1280, height: 720 },
    locale: "zh-CN",
    timezoneId: "UTC",
    colorScheme: "light",
  });
  await context.addInitScript(() => localStorage.setItem("ezadir-language", "zh"));
  await routeToMonitor(context, monitor);
  const device = { label: "Dorvalink K60", id: link, kind: "studio", busyReason: null, connected: false };
  // The observers' native side is not in this build: their commands answer as the program does then.
  const unavailable = (command) => ({ reject: `${command} is not available in this build` });
  const { relay } = await installNative(context, {
    relay: true,
    answers: {
      deepseek_observer_status: unavailable("deepseek_observer_status"),
      trae_observer_status: unavailable("trae_observer_status"),
    },
    native: {
      ...monitorCommands(monitor),
      serial_list_devices: () => [device],
      serial_last_port: () => null,
      serial_driver_issue: () => false,
      serial_repair_needed: () => false,
      floating_is_open: () => false,
      floating_get_config: () => DEFAULT_FLOATING_CONFIG,
    },
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  if (process.env.DV_E2E_DEBUG) page.on("console", (m) => console.log("page:", m.type(), m.text()));
  await gotoApp(page, url);
  try {
    // The editor reads the whole keymap first; a busy machine can take a while.
    await chooseKeyboard(page, page.locator(".dv-dashboard-box"), { timeout: 120_000 });
  } catch (error) {
    await shot(page, "dashboard-failed").catch(() => {});
    throw error;
  }
  return {
    page,
    errors,
    close: async () => {
      relay.closeAll();
      await context.close();
    },
  };
}

test("the dashboard shows the real monitor and feeds it the editor's layer names", { timeout: 600_000 }, async (t) => {
  const defer = teardown(t);
  const tmp = tempDir(defer, "dv-dashboard-e2e-");
  const link = path.join(tmp, "kbd");
  const sim = startSim(["--link", link, "--status-link", path.join(tmp, "status"), "--unlocked"]);
  defer(() => sim.stop());
  await sim.ready;
  const statusPty = (await sim.statusPort).slice("status-port ".length);

  const history = {
    [dayKey(-1)]: { total: 168000, codex: 120000, claude: 45000, trae: 3000 },
    [dayKey(-2)]: { total: 10000, codex: 8000, workbuddy: 2000 },
    [dayKey(-40)]: { total: 99999, codex: 99999 },
  };
  const monitor = await startMonitor({ statusPty, mode: "auto", history });
  defer(() => monitor.stop());
  const { server, chromium } = await serveAndLaunch(defer);

  const main = await openMainWindow(chromium.browser, server.url, { monitor, link });
  defer(() => main.close());
  const { page } = main;
  const status = page.locator(".dv-monitor-controls__status");

  // The editor's layers reach the monitor as its layer map; the keyboard on layer 1 is Codex's.
  await waitForFile(path.join(monitor.folder, "harness_map.json"), (m) => m.mapping?.["1"] === "codex");
  await sim.command("layer 1");
  await status.filter({ hasText: "自动 · Codex · L1" }).waitFor(WAIT);
  const live = await monitor.until("/live", (l) => l.harness === "codex" && l.layer === 1, "Codex on layer 1");
  const panel = page.locator(".dv-token-panel");
  await panel.locator(".dv-token-panel__total strong", { hasText: short(sum(live.tokens_today)) }).waitFor(WAIT);
  assert.ok(sum(live.tokens_today) > 0, "the fixture home counts tokens today");
  await panel.locator(".dv-token-panel__harness-name", { hasText: "Codex" }).waitFor();
  assert.equal(await panel.locator(".dv-slot-row__slot").count(), 4);
  assert.equal(await panel.locator(".dv-slot-row__layer").textContent(), "L1");
  assert.equal(await page.getByRole("button", { name: "自动", exact: true }).getAttribute("aria-pressed"), "true");
  await shot(page, "dashboard-monitor-auto");

  // Renaming layer 3 "Claude" maps it to Claude; the monitor follows when the keyboard goes there.
  const layers = page.getByRole("grid", { name: "键位层" });
  const fn = layers.getByRole("row", { name: /Fn/ });
  await fn.click();
  await fn.getByRole("button", { name: "重命名层" }).click();
  const rename = page.locator("dialog[open]");
  await rename.locator("input").fill("Claude");
  await rename.getByRole("button", { name: "保存" }).click();
  await waitForFile(path.join(monitor.folder, "harness_map.json"), (m) => m.mapping?.["3"] === "claude");
  await sim.command("layer 3");
  await status.filter({ hasText: "自动 · Claude · L3" }).waitFor(WAIT);
  await panel.locator(".dv-token-panel__harness-name", { hasText: "Claude" }).waitFor(WAIT);

  // The calendar shows the monitor's history of this month.
  await page.getByRole("button", { name: "查看日历与占比" }).click();
  const calendar = page.locator("dialog.dv-token-calendar[open]");
  await calendar.waitFor();
  const served = await monitor.get("/harness-history");
  const today = dayKey(0);
  const todayCell = calendar.locator(`button[aria-label^="${today} "] .dv-token-calendar__day-value`);
  await todayCell.filter({ hasText: short(sum(served[today])) }).waitFor(WAIT);
  const month = today.slice(0, 7);
  const monthTotal = Object.entries(served)
    .filter(([key]) => key.startsWith(`${month}-`))
    .reduce((s, [, counts]) => s + sum(counts), 0);
  assert.equal(await calendar.locator(".dv-donut__sum").textContent(), short(monthTotal));
  assert.ok((await calendar.locator(".dv-token-calendar__legend li").count()) >= 1);
  await shot(page, "dashboard-calendar");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector("dialog.dv-token-calendar[open]"));

  // What a person sees: both languages and both themes, each at the default and the minimum window
  // size, in the same window (each new window would read the whole keymap again).
  await page.getByRole("button", { name: "展开各 harness 明细" }).click();
  const views = [
    ["zh", "light", { width: 1280, height: 720 }],
    ["zh", "dark", { width: 1024, height: 640 }],
    ["en", "light", { width: 1024, height: 640 }],
    ["en", "dark", { width: 1280, height: 720 }],
  ];
  for (const [lang, theme, viewport] of views) {
    if (lang === "en" && (await page.evaluate(() => document.body.lang)) !== "en") {
      await page.getByRole("button", { name: "选项" }).click();
      await page.getByRole("menuitem", { name: "English" }).click();
    }
    await page.emulateMedia({ colorScheme: theme });
    await page.setViewportSize(viewport);
    const name = `dashboard-${lang}-${theme}-${viewport.width}x${viewport.height}`;
    await status.filter({ hasText: lang === "zh" ? "自动 · Claude · L3" : "Auto · Claude · L3" }).waitFor(WAIT);
    await panel.getByRole("button", { name: lang === "zh" ? "收起" : "Collapse" }).waitFor();
    await page.waitForFunction(
      (dark) => document.documentElement.dataset.theme === (dark ? "dark" : "light"),
      theme === "dark",
    );
    await shot(page, name);
    await page
      .getByRole("button", { name: lang === "zh" ? "查看日历与占比" : "Open calendar and usage share" })
      .click();
    await calendar.locator(".dv-token-calendar__day").first().waitFor(WAIT);
    await shot(page, `${name}-calendar`);
    await calendar.getByRole("button", { name: lang === "zh" ? "关闭" : "Close", exact: true }).click();
    await page.waitForFunction(() => !document.querySelector("dialog.dv-token-calendar[open]"));
  }

  // Picking a harness writes the mode the monitor then runs in.
  await page.getByRole("button", { name: "Codex", exact: true }).click();
  await status.filter({ hasText: /^On$/ }).waitFor(WAIT);
  assert.equal(fs.readFileSync(path.join(monitor.folder, "harness_mode.txt"), "utf8"), "codex");
  await monitor.until("/live", (l) => l.mode === "codex" && l.harness === "codex", "mode codex");
  assert.deepEqual(main.errors, []);
});

async function waitForFile(file, check, limitMs = 60_000) {
  const end = Date.now() + limitMs;
  let last = null;
  while (Date.now() < end) {
    try {
      last = JSON.parse(fs.readFileSync(file, "utf8"));
      if (check(last)) return last;
    } catch {
      // Not there yet.
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${path.basename(file)} never matched; last: ${JSON.stringify(last)}`);
}
