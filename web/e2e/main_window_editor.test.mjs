// The whole main window (the built site) against the simulated keyboard over a real pty: connect
// from the device list, then edit a key in the keymap editor and save.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  bindFirstLayerKey17ToMute,
  chooseKeyboard,
  keyCapName,
  openSimPage,
  serveAndLaunch,
  shot,
  teardown,
} from "./support.mjs";

test("main window: connect to the simulated keyboard, edit a key, save", async (t) => {
  const defer = teardown(t);
  const { server, chromium } = await serveAndLaunch(defer);
  const { page, sim, errors } = await openSimPage(chromium.browser, server.url, defer, {
    simArgs: ["--unlocked"],
    native: { serial_last_port: () => null },
    viewport: { width: 1440, height: 900 },
  });

  const layers = page.getByRole("grid", { name: "键位层" });
  await chooseKeyboard(page, layers);
  await layers.getByRole("row", { name: /Fn/ }).click();
  await page.getByRole("button", { name: keyCapName(16) }).click();
  await page.locator(".dv-palette__name", { hasNotText: "选择行为" }).waitFor();
  await shot(page, "main-window-editor");

  await bindFirstLayerKey17ToMute(page, layers);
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
