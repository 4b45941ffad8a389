// The header's own dialogs and actions, and how dialogs behave, in Chromium with a fake native side.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { gotoApp, installNative, openPage, openPeerPage, sharedBrowser, shot } from "./support.mjs";
import { buildPeer } from "./peer/build.mjs";

const shared = sharedBrowser({ peer: buildPeer });

const studio = { label: "Dorvalink K60", id: "/dev/ttyACM1", kind: "studio", busyReason: null, connected: false };

async function closeConnectDialog(page) {
  await page.locator("dialog.dv-connect[open]").waitFor();
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector("dialog.dv-connect").open);
}

async function pick(page, item) {
  await page.getByRole("button", { name: "Options" }).click();
  await page.getByRole("menuitem", { name: item }).click();
}

describe("header", () => {
  it("checks the monitor's files, lists what is wrong and repairs them", async () => {
    const { page, context } = await openPage(shared.chromium.browser, shared.server.url, {
      storage: { "ezadir-language": "en" },
      native: {
        monitor_check_integrity: {
          value: { ok: false, missing: ["monitor.ps1", "launcher.vbs"], modified: ["supervisor.ps1"] },
        },
        monitor_install: { value: { installed: true, running: false, version: "1.1.5", mode: "auto" } },
      },
    });
    await closeConnectDialog(page);
    await pick(page, "Integrity Check");
    const dialog = page.locator("dialog[open]");
    await dialog
      .getByText("Missing monitor files: monitor.ps1、launcher.vbs Outdated or modified monitor files: supervisor.ps1")
      .waitFor();
    assert.equal(await dialog.locator("li").count(), 3);
    await shot(page, "header-integrity-dialog");
    await page.evaluate(() =>
      window.__fakeIpc.set("monitor_check_integrity", { value: { ok: true, missing: [], modified: [] } }),
    );
    await dialog.getByRole("button", { name: "Repair monitor files" }).click();
    await dialog.getByText("Monitor files repaired.").waitFor();
    const calls = await page.evaluate(() => window.__fakeIpc.calls.map((c) => c.command));
    assert.deepEqual(
      calls.filter((c) => c.startsWith("monitor_") && c !== "monitor_status"),
      ["monitor_check_integrity", "monitor_install", "monitor_check_integrity"],
    );
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.querySelector("dialog[open]"));
    await context.close();
  });

  it("reports the diagnostics bundle's path, or why it failed", async () => {
    const { page, context } = await openPage(shared.chromium.browser, shared.server.url, {
      storage: { "ezadir-language": "en" },
      native: { monitor_export_diagnostics: { value: "/home/user/Downloads/dorvalink-diag.zip" } },
    });
    await closeConnectDialog(page);
    await pick(page, "Export diagnostics");
    await page.getByText("Diagnostics saved: /home/user/Downloads/dorvalink-diag.zip").waitFor();
    await page.evaluate(() => window.__fakeIpc.set("monitor_export_diagnostics", { reject: "磁盘已满" }));
    await pick(page, "Export diagnostics");
    await page.getByText("Diagnostics export failed: 磁盘已满").waitFor();
    await context.close();
  });

  it("confirms a settings reset, and closes the confirmation when the keyboard locks", async () => {
    const { page, context } = await openPeerPage(shared.chromium.browser, shared.server.url, shared.peer, {
      devices: [studio],
      storage: { "ezadir-language": "en" },
    });
    await page.getByRole("option", { name: "Dorvalink K60（/dev/ttyACM1）" }).click();
    const device = page.locator(".dv-device-trigger");
    await device.waitFor();
    const openConfirmation = async () => {
      await device.click();
      await page.getByRole("menuitem", { name: "Restore Stock Settings" }).click();
      await page.getByRole("heading", { name: "Restore Stock Settings" }).waitFor();
    };
    await openConfirmation();
    await shot(page, "header-reset-confirmation");
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.querySelector("dialog[open]"));
    await openConfirmation();
    await page.evaluate(() => window.__peer.setLocked(true));
    await page.locator("dialog.dv-unlock[open]").waitFor();
    await page.waitForFunction(() =>
      [...document.querySelectorAll("dialog[open]")].every((d) => d.matches(".dv-unlock")),
    );
    await context.close();
  });

  it("offers firmware update only with a keyboard, and no Bluetooth group without one", async () => {
    const { page, context } = await openPage(shared.chromium.browser, shared.server.url, {
      native: {},
      storage: { "ezadir-language": "en" },
    });
    await closeConnectDialog(page);
    await page.getByRole("button", { name: "Options" }).click();
    assert.equal(await page.getByRole("menuitem", { name: "Firmware Update" }).getAttribute("aria-disabled"), "true");
    assert.equal(await page.locator(".dv-popover").getByText("Bluetooth channels").count(), 0);
    assert.equal(await page.locator(".dv-popover").getByText("Language").count(), 1);
    await context.close();
  });
});

describe("dialogs", () => {
  it("fade in with opacity alone, within 180 ms, under reduced motion", async () => {
    const context = await shared.chromium.browser.newContext({ reducedMotion: "reduce" });
    await context.addInitScript(() => {
      window.__animations = [];
      const animate = Element.prototype.animate;
      Element.prototype.animate = function (frames, options) {
        window.__animations.push({ tag: this.tagName, frames, duration: options?.duration });
        return animate.call(this, frames, options);
      };
    });
    await installNative(context, { answers: { "*": { value: null } } });
    const page = await context.newPage();
    await gotoApp(page, shared.server.url);
    await page.locator("dialog.dv-connect[open]").waitFor();
    const shown = await page.evaluate(() => window.__animations.filter((a) => a.tag === "DIALOG"));
    assert.ok(shown.length >= 1);
    for (const a of shown) {
      assert.ok(a.duration <= 180, `duration ${a.duration}`);
      for (const frame of a.frames)
        assert.deepEqual(
          Object.keys(frame).filter((k) => k !== "offset"),
          ["opacity"],
        );
    }
    await context.close();
  });
});
