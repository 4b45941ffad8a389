// What the editor keeps in view at the default window (1280 × 720) and the minimum one (1024 × 640),
// against the simulated keyboard: with a key table open a board whose keys can be read and clicked
// and, at the default size, every control of the binding without scrolling; the whole placeholder
// of a table's search field; a knob's panel down to its sensitivity; a sidebar with eight layers that
// is not widened by them; preset preview names within their cells.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  UNLOCKED_SIM,
  chooseKeyboard,
  keyCapName,
  openSimPage,
  serveAndLaunch,
  settledBox,
  shot,
  teardown,
} from "./support.mjs";

/** The boxes of the drawn key caps, as [width, height]. */
const capSizes = (page) =>
  page.locator(".dv-cap:not(.dv-cap--blank)").evaluateAll((caps) =>
    caps.map((c) => {
      const r = c.getBoundingClientRect();
      return [r.width, r.height];
    }),
  );

/** The panel's controls (buttons, fields, sliders; the table's results left out) not wholly inside the
 * panel and the window, and whether the panel itself must scroll. */
const panelOutOfView = (page) =>
  page.locator(".dv-editor__panel").evaluate((panel) => {
    const box = panel.getBoundingClientRect();
    const out = [...panel.querySelectorAll("button, input, select")]
      .filter((el) => !el.closest(".dv-table__grid"))
      .filter((el) => {
        const r = el.getBoundingClientRect();
        return r.top < box.top - 1 || r.bottom > Math.min(box.bottom, innerHeight) + 1;
      })
      .map((el) => el.getAttribute("aria-label") || el.getAttribute("placeholder") || el.textContent.trim());
    return { out, scrolls: panel.scrollHeight > panel.clientHeight + 1 };
  });

/** Search fields narrower than their placeholder. */
const cutPlaceholders = (page) =>
  page
    .locator(".dv-table__search")
    .evaluateAll((fields) =>
      fields
        .filter((f) => f.querySelector(".dv-table__sizer").scrollWidth > f.querySelector("input").clientWidth + 1)
        .map((f) => f.querySelector("input").placeholder),
    );

const SIZES = [
  { width: 1280, height: 720, fits: true },
  { width: 1024, height: 640, fits: false },
];

test("the editor at the default and the minimum window", async (t) => {
  const defer = teardown(t);
  const { server, chromium } = await serveAndLaunch(defer);

  for (const { width, height, fits } of SIZES)
    for (const [lang, colorScheme] of [
      ["zh", "light"],
      ["en", "dark"],
    ])
      await t.test(`${width} × ${height}, ${lang}, ${colorScheme}`, async () => {
        const zh = lang === "zh";
        const name = `${width}-${lang}-${colorScheme}`;
        const { page, errors } = await openSimPage(chromium.browser, server.url, defer, {
          ...UNLOCKED_SIM,
          viewport: { width, height },
          lang,
          colorScheme,
          storage: { "dv.theme": colorScheme },
        });
        const layers = page.getByRole("grid", { name: zh ? "键位层" : "Keymap Layer" });
        await chooseKeyboard(page, layers);
        await page.locator(".dv-editor__rail").waitFor();
        const board = page.locator(".dv-layout__frame");

        // A key table open: the board still has keys a user can read and hit.
        await page.getByRole("button", { name: keyCapName(16, lang) }).click();
        await page.getByRole("button", { name: zh ? /^键值 1:/ : /^Key value 1:/ }).click();
        await page.getByRole("region", { name: zh ? "按键表" : "Key table" }).waitFor();
        await settledBox(board);
        await shot(page, `editor-fit-${name}-key-table`);
        const least = Math.min(...(await capSizes(page)).map(([w, h]) => Math.min(w, h)));
        assert.ok(least >= 20, `the smallest key cap measures ${least} px`);
        assert.deepEqual(await cutPlaceholders(page), []);
        if (fits) assert.deepEqual(await panelOutOfView(page), { out: [], scrolls: false });
        await page.keyboard.press("Escape");

        // The behaviour list open.
        await page.locator(".dv-binding__row button").first().click();
        await page.getByRole("region", { name: zh ? "行为表" : "Behavior table" }).waitFor();
        assert.deepEqual(await cutPlaceholders(page), []);
        if (fits) assert.deepEqual(await panelOutOfView(page), { out: [], scrolls: false });
        await page.keyboard.press("Escape");

        // Mod-Tap with Hold's table open: Hold, its table and Tap all in view.
        await page.getByRole("button", { name: keyCapName(53, lang) }).click();
        await page.locator(".dv-params > .dv-field--beside").nth(1).waitFor();
        await page
          .getByRole("button", { name: zh ? /^键值 1:/ : /^Key value 1:/ })
          .first()
          .click();
        await page.getByRole("region", { name: zh ? "按键表" : "Key table" }).waitFor();
        await settledBox(board);
        await shot(page, `editor-fit-${name}-mod-tap`);
        assert.deepEqual(await cutPlaceholders(page), []);
        if (fits) assert.deepEqual(await panelOutOfView(page), { out: [], scrolls: false });
        await page.keyboard.press("Escape");

        // The knob: its panel reaches the sensitivity.
        await page.locator(".dv-cap--knob").click();
        await page.locator(".dv-knob").waitFor();
        await settledBox(board);
        await shot(page, `editor-fit-${name}-knob`);
        if (fits) assert.deepEqual(await panelOutOfView(page), { out: [], scrolls: false });

        // Eight layers: the sidebar is as wide as before and nothing in it is pushed out sideways.
        const sidebar = page.locator(".dv-editor__sidebar");
        const logos = page.locator(".dv-editor__sidebar .dv-harness-button").last();
        const before = await logos.boundingBox();
        for (let n = 5; n < 8; n++) {
          await page.getByRole("button", { name: zh ? "新增层" : "Add layer" }).click();
          await layers.getByRole("row").nth(n).and(page.locator('[aria-selected="true"]')).waitFor();
        }
        await settledBox(layers.getByRole("row").nth(7));
        await shot(page, `editor-fit-${name}-eight-layers`);
        // Sideways: at the minimum size the editor scrolls as a whole to bring the new row into view.
        const after = await logos.boundingBox();
        assert.deepEqual([after.x, after.width], [before.x, before.width]);
        assert.ok(
          await sidebar.evaluate((s) => s.scrollWidth <= s.clientWidth + 1),
          "the sidebar is not wider than its column",
        );
        if (fits)
          assert.ok(
            await page.locator(".dv-token-panel__title-text").evaluate((e) => {
              const range = document.createRange();
              range.selectNodeContents(e);
              return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size === 1;
            }),
            "the token panel's title keeps one line",
          );

        // A preset's preview: each name at most two lines, inside its cell.
        const rail = page.getByRole("button", { name: zh ? "展开预设栏" : "Expand presets" });
        if (await rail.count()) await rail.click();
        await page.locator(".dv-preset-card__head").first().click();
        await page.locator(".dv-preset-grid__text").first().waitFor();
        const spilled = await page.locator(".dv-preset-grid__text").evaluateAll((texts) =>
          texts
            .filter((t) => {
              const r = t.getBoundingClientRect();
              const cell = t.parentElement.getBoundingClientRect();
              const line = parseFloat(getComputedStyle(t).lineHeight) || 14;
              return r.height > 2 * line + 1 || r.top < cell.top || r.bottom > cell.bottom;
            })
            .map((t) => t.textContent),
        );
        assert.deepEqual(spilled, []);
        assert.deepEqual(errors, []);
      });
});
