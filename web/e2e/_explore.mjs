import { chooseKeyboard, launch, openSimPage, startServer } from "./support.mjs";
const defers = [];
const defer = (f) => defers.push(f);
const [server, chromium] = await Promise.all([startServer(), launch()]);
const out = process.env.OUT ?? "/work/wt/web-ui-shots";
const only = process.env.ONLY;
for (const [W, H] of [
  [1280, 720],
  [1024, 640],
])
  for (const lang of ["zh", "en"])
    for (const scheme of ["light", "dark"]) {
      const tag = `${W}x${H}-${lang}-${scheme}`;
      if (only && !tag.includes(only)) continue;
      const zh = lang === "zh";
      const { page } = await openSimPage(chromium.browser, server.url, defer, {
        simArgs: ["--unlocked"],
        native: { serial_last_port: () => null },
        viewport: { width: W, height: H },
        lang,
        colorScheme: scheme,
        storage: { "dv.theme": scheme },
      });
      const layers = page.getByRole("grid", { name: zh ? "键位层" : "Keymap Layer" });
      await chooseKeyboard(page, layers);
      await page
        .getByRole("button", { name: zh ? "展开预设栏" : "Expand presets" })
        .or(page.locator(".dv-rail"))
        .first()
        .waitFor();
      const cap = (pos) =>
        page
          .locator(".dv-layout__slot")
          .nth(pos >= 4 ? pos - 2 : pos >= 2 ? pos - 1 : pos)
          .locator(".dv-cap");
      // key 17 with its key table
      await cap(16).click();
      await page.getByRole("button", { name: zh ? /^键值 1:/ : /^Key value 1:/ }).click();
      await page.waitForTimeout(500);
      await page.mouse.move(0, 0);
      await page.waitForTimeout(400);
      await page.screenshot({ path: `${out}/table-${tag}.png` });
      await page.keyboard.press("Escape");
      // behaviour list
      await page.locator(".dv-binding__row button").first().click();
      await page.waitForTimeout(500);
      await page.screenshot({ path: `${out}/behaviors-${tag}.png` });
      await page.keyboard.press("Escape");
      // Mod-Tap (position 53), Hold's table open
      await cap(53).click();
      await page.waitForTimeout(300);
      await page
        .getByRole("button", { name: zh ? /^键值 1:/ : /^Key value 1:/ })
        .first()
        .click();
      await page.waitForTimeout(500);
      await page.mouse.move(0, 0);
      await page.screenshot({ path: `${out}/modtap-${tag}.png` });
      await page.keyboard.press("Escape");
      // knob (position 12)
      await page.locator(".dv-cap--knob").click();
      await page.waitForTimeout(500);
      await page.screenshot({ path: `${out}/knob-${tag}.png` });
      // six layers
      for (let n = 5; n < 8; n++) {
        await page.getByRole("button", { name: zh ? "新增层" : "Add layer" }).click();
        await layers.getByRole("row").nth(n).waitFor();
      }
      await page.waitForTimeout(600);
      await page.screenshot({ path: `${out}/sidebar6-${tag}.png` });
    }
for (const f of defers.reverse()) await f();
await chromium.close();
server.close();
