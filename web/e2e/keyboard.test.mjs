// Browser flows against the keyboard peer: connecting, a keyboard that never answers, unplugging and
// reconnecting, and a locked keyboard.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { crowdedSteps, openPeerPage, sharedBrowser, shot } from "./support.mjs";
import { buildPeer } from "./peer/build.mjs";

const shared = sharedBrowser({ peer: buildPeer });

const studio = { label: "Dorvalink K60", id: "/dev/ttyACM1", kind: "studio", busyReason: null, connected: false };
const open = (options) =>
  openPeerPage(shared.chromium.browser, shared.server.url, shared.peer, { devices: [studio], ...options });
const row = (page) => page.getByRole("option", { name: "Dorvalink K60（/dev/ttyACM1）" });
const deviceButton = (page) => page.locator(".dv-device-trigger");
const connectDialog = (page) => page.locator("dialog.dv-connect");

async function connectByHand(page) {
  await row(page).click();
  await deviceButton(page).waitFor();
}

/** Whether the toast saying `text` lies above everything else (an open dialog and its backdrop included), where it
 * can be read and closed: its close button is what a press at the button's centre reaches. */
async function toastOnTop(page, text) {
  const close = page.locator(".dv-toast").filter({ hasText: text }).getByRole("button");
  return close.evaluate((button) => {
    const r = button.getBoundingClientRect();
    return button.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
  });
}

/** Stops the page's clock from here on; from then only runFor moves it. */
async function holdClock(page) {
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 500);
}

describe("keyboard flows", () => {
  it("connects to the chosen keyboard and shows what it reports", async () => {
    for (const [lang, scheme] of [
      ["zh", "light"],
      ["en", "dark"],
    ]) {
      const { page, context, errors } = await open({ storage: { "ezadir-language": lang }, colorScheme: scheme });
      assert.deepEqual(await crowdedSteps(page.locator(".dv-state-card .dv-steps")), []);
      await connectByHand(page);
      await page.waitForFunction(() => !document.querySelector("dialog.dv-connect").open);
      assert.equal(await deviceButton(page).textContent(), "Dorvalink K60");
      await shot(page, `main-${lang}-${scheme}-connected`);
      await deviceButton(page).click();
      const battery = lang === "zh" ? "电量: 85%" : "Battery: 85%";
      await page.getByRole("menuitem", { name: battery }).waitFor();
      await page.getByRole("menuitem", { name: "fw-20250301" }).waitFor();
      await shot(page, `main-${lang}-${scheme}-device-menu`);
      assert.deepEqual(errors, []);
      await context.close();
    }
  });

  it("shows why a port could not be opened and keeps the list usable", async () => {
    const { page, context } = await open({ answers: { serial_connect: { reject: "连接失败：拒绝访问" } } });
    await row(page).click();
    await page.getByRole("alert").filter({ hasText: "连接失败：拒绝访问" }).waitFor();
    assert.equal(await row(page).getAttribute("aria-selected"), "false");
    assert.equal(await row(page).getAttribute("aria-disabled"), null);
    await shot(page, "connect-dialog-open-failed");
    await context.close();
  });

  it("gives up on a keyboard that never answers and says so once", async () => {
    const { page, context } = await open({ keyboard: { silent: true }, storage: { "ezadir-language": "en" } });
    await row(page).click();
    const said =
      "Failed to connect: the device did not answer. Replug the keyboard or choose another port, then try again.";
    await page.getByText(said).waitFor();
    assert.equal(await page.getByText(said).count(), 1);
    assert.equal(await connectDialog(page).evaluate((d) => d.open), true);
    const onTop = await toastOnTop(page, said);
    await shot(page, "connect-failed-toast");
    assert.ok(onTop, "the toast is covered");
    assert.equal(await deviceButton(page).count(), 0);
    await context.close();
  });

  it("reconnects after an unplug, and not after the user disconnected", async () => {
    const { page, context } = await open({ clock: true });
    await connectByHand(page);
    await holdClock(page);
    await page.evaluate(() => window.__peer.unplug());
    await page.clock.runFor(200);
    await page.locator("dialog.dv-connect[open]").waitFor();
    await page.clock.runFor(1200);
    assert.equal(await page.getByText("连接已断开，正在自动重连…").count(), 0);
    await page.clock.runFor(200);
    await page.getByText("连接已断开，正在自动重连…").waitFor();
    assert.equal(await connectDialog(page).evaluate((d) => d.open), true);
    assert.ok(await toastOnTop(page, "连接已断开，正在自动重连…"), "the toast is covered");
    await shot(page, "main-zh-light-reconnecting");
    await page.evaluate((d) => window.__peer.plug(d), studio);
    await page.clock.runFor(2100);
    await page.getByText("已自动重连").waitFor();
    await deviceButton(page).waitFor();

    await deviceButton(page).click();
    await page.getByRole("menuitem", { name: "断开连接" }).click();
    await page.locator("dialog.dv-connect[open]").waitFor();
    const connects = await page.evaluate(() => window.__peer.count("serial_connect"));
    await page.clock.runFor(10000);
    assert.equal(await page.evaluate(() => window.__peer.count("serial_connect")), connects);
    assert.equal(await deviceButton(page).count(), 0);
    await context.close();
  });

  it("pauses reconnection after a minute without the keyboard", async () => {
    const { page, context } = await open({ clock: true, storage: { "ezadir-language": "en" } });
    await connectByHand(page);
    await holdClock(page);
    await page.evaluate(() => window.__peer.unplug());
    await page.clock.runFor(62000);
    const paused = "Auto-reconnect paused after 1 minute without a USB port. Connect manually when ready.";
    await page.getByText(paused).waitFor();
    assert.equal(await connectDialog(page).evaluate((d) => d.open), true);
    assert.ok(await toastOnTop(page, paused), "the toast is covered");
    await context.close();
  });

  it("keeps a locked keyboard behind the unlock dialog until it is unlocked on the keyboard", async () => {
    const { page, context } = await open({ keyboard: { locked: true } });
    // The row's hover label is the page's own (the browser's title label stayed over the unlock dialog).
    assert.equal(await row(page).locator("[title]").count(), 0);
    await row(page).hover();
    await page.getByRole("tooltip", { name: "Dorvalink K60 · /dev/ttyACM1" }).waitFor();
    await row(page).click();
    const unlock = page.locator("dialog.dv-unlock");
    await unlock.and(page.locator("[open]")).waitFor();
    await page.mouse.move(5, 5);
    assert.equal(await page.getByRole("tooltip").count(), 0);
    await page.getByRole("heading", { name: "解锁以继续" }).waitFor();
    assert.deepEqual(await crowdedSteps(unlock.locator(".dv-steps")), []);
    await shot(page, "main-zh-light-unlock");
    await page.keyboard.press("Escape");
    await page.mouse.click(20, 700);
    assert.equal(await unlock.evaluate((d) => d.open), true);
    const links = await page.evaluate(() => window.__peer.count("serial_connect"));
    await page.evaluate(() => window.__peer.setLocked(false));
    await page.waitForFunction(() => !document.querySelector("dialog.dv-unlock").open);
    assert.equal(await page.evaluate(() => window.__peer.count("serial_connect")), links);
    await deviceButton(page).waitFor();
    await context.close();
  });

  it("closes the unlock dialog and offers the device list when a locked keyboard is unplugged", async () => {
    const { page, context } = await open({ keyboard: { locked: true } });
    await row(page).click();
    await page.locator("dialog.dv-unlock[open]").waitFor();
    await page.evaluate(() => window.__peer.unplug());
    await page.locator("dialog.dv-connect[open]").waitFor();
    await page.waitForFunction(() => !document.querySelector("dialog.dv-unlock").open);
    await context.close();
  });
});
