// The Bluetooth channel dialog against the simulated keyboard: each channel's name field, state and
// clear button stay inside the channel's box, in both languages at the default and the minimum window size.
import { test } from "node:test";
import assert from "node:assert/strict";
import { chooseKeyboard, openSimPage, serveAndLaunch, shot, spilledOut, teardown } from "./support.mjs";

const TEXTS = {
  zh: { options: "选项", menu: "蓝牙通道命名", layers: "键位层" },
  en: { options: "Options", menu: "Name Bluetooth channels", layers: "Keymap Layer" },
};
const CASES = [
  { width: 1280, height: 720 },
  { width: 1024, height: 640 },
].flatMap((viewport) => ["zh", "en"].map((lang) => ({ lang, viewport, ...TEXTS[lang] })));

test("Bluetooth channel dialog layout", async (t) => {
  const defer = teardown(t);
  const { server, chromium } = await serveAndLaunch(defer);

  for (const c of CASES) {
    await t.test(
      `${c.lang} ${c.viewport.width} × ${c.viewport.height}: every channel's content inside its box`,
      async () => {
        const { page, errors } = await openSimPage(chromium.browser, server.url, defer, {
          simArgs: ["--unlocked"],
          native: { serial_last_port: () => null },
          viewport: c.viewport,
          lang: c.lang,
        });
        await chooseKeyboard(page, page.getByRole("grid", { name: c.layers }));
        await page.getByRole("button", { name: c.options }).click();
        await page.getByRole("menuitem", { name: c.menu }).click();
        const channels = page.locator("dialog[open] .dv-ble__channel");
        await channels.nth(3).waitFor();
        await shot(page, `ble-dialog-${c.lang}-${c.viewport.width}`);
        assert.deepEqual(await spilledOut(channels), []);
        assert.deepEqual(errors, []);
      },
    );
  }
});
