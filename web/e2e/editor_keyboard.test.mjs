// The editor by keyboard alone, against the simulated keyboard: once connected, every step is a key
// press. Tab reaches each control and never a place nobody sees (the window's end comes back to its
// start), the layer list is one Tab stop moved by the arrows and chosen with Enter, its rename button
// is reached with the right arrow and gets the focus back when its dialog closes, a key is chosen
// and bound through its key table, and undo takes the binding back.
import { test } from "node:test";
import assert from "node:assert/strict";
import { UNLOCKED_SIM, chooseKeyboard, keyCapName, openSimPage, serveAndLaunch, shot, teardown } from "./support.mjs";

/** What holds the focus: its role, name and box (null for the page itself). */
const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return null;
    const r = e.getBoundingClientRect();
    return {
      role: e.getAttribute("role") ?? e.tagName.toLowerCase(),
      name: e.getAttribute("aria-label") ?? e.textContent?.trim() ?? "",
      selected: e.getAttribute("aria-selected"),
      width: r.width,
      height: r.height,
    };
  });

/** Presses Tab until `wanted` holds for the focus; every stop on the way is a control that is drawn. */
async function tabTo(page, wanted, limit = 200) {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press("Tab");
    const now = await focused(page);
    assert.ok(
      now && now.width > 0 && now.height > 0,
      `Tab stop ${i + 1} is nowhere to be seen: ${JSON.stringify(now)}`,
    );
    if (wanted(now)) return now;
  }
  throw new Error("Tab never reached the control");
}

test("the editor by keyboard alone", async (t) => {
  const defer = teardown(t);
  const { server, chromium } = await serveAndLaunch(defer);
  const { page, errors } = await openSimPage(chromium.browser, server.url, defer, UNLOCKED_SIM);
  const layers = page.getByRole("grid", { name: "键位层" });
  await chooseKeyboard(page, layers);
  await page.locator(".dv-rail").waitFor();
  await page.evaluate(() => document.activeElement?.blur());

  await t.test("Tab goes round the window and never leaves it", async () => {
    const first = await tabTo(page, () => true);
    // Round once: back at the first stop, with every stop on the way drawn.
    await tabTo(page, (f) => f.name === first.name && f.role === first.role, 300);
  });

  await t.test("the layer list: one Tab stop, arrows move, Enter chooses", async () => {
    const row = await tabTo(page, (f) => f.role === "row");
    assert.equal(row.selected, "true", "the list is entered at its chosen layer");
    await page.keyboard.press("ArrowDown");
    assert.match((await focused(page)).name, /Codex/);
    await page.keyboard.press("Enter");
    await layers.getByRole("row", { name: /Codex/, selected: true }).waitFor();
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press(" ");
    await layers.getByRole("row", { name: /Base/, selected: true }).waitFor();
  });

  await t.test("rename by keyboard: the dialog hands the focus back to its button", async () => {
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowRight");
    assert.equal((await focused(page)).name, "重命名层");
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "新层名" });
    await dialog.waitFor();
    await page.keyboard.press("Control+A");
    await page.keyboard.type("CodexK");
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    await layers.getByRole("row", { name: /CodexK/ }).waitFor();
    assert.equal((await focused(page)).name, "重命名层");
    assert.ok(
      await page.evaluate(() => document.activeElement.closest('[role="row"]').textContent.includes("CodexK")),
      "the focus is on the renamed row's button",
    );
    assert.equal(await page.getByRole("tooltip").count(), 0, "the handed-back focus opens no hover label");
  });

  await t.test("a key chosen and bound through its key table, then undone", async () => {
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Enter");
    await layers.getByRole("row", { name: /Base/, selected: true }).waitFor();
    await tabTo(page, (f) => keyCapName(16).test(f.name));
    await page.keyboard.press("Enter");
    await page.getByRole("region", { name: "第 16 键" }).waitFor();
    await tabTo(page, (f) => /^键值 1:/.test(f.name));
    await page.keyboard.press("Enter");
    await page.getByRole("region", { name: "按键表" }).waitFor();
    const search = page.getByPlaceholder("搜索中文名、英文名或 ZMK 键码...");
    if (!(await search.evaluate((e) => e === document.activeElement)))
      await tabTo(page, (f) => f.role === "searchbox" || f.role === "input");
    await page.keyboard.type("c_mute");
    await page.locator(".dv-tile", { hasText: "C_MUTE" }).first().waitFor();
    await tabTo(page, (f) => /C_MUTE/.test(f.name));
    await page.keyboard.press("Enter");
    await page.getByRole("button", { name: /^第 16 键位：静音$/ }).waitFor();
    await shot(page, "editor-keyboard-bound");
    await page.keyboard.press("Control+Z");
    await page.getByRole("button", { name: /^第 16 键位：字母 W$/ }).waitFor();
  });

  assert.deepEqual(errors, []);
});
