// The keymap editor in Chromium against the simulated keyboard: select a layer, change a key's
// binding through the key table, undo, redo, save; screenshots of what the user sees.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openEditor } from "./fixtures/editor_harness.mjs";
import { keyCapName, shot } from "./support.mjs";

test("keymap editor: layer, binding through the key table, undo, redo, save", async (t) => {
  const { page, sim, link, close } = await openEditor({ simArgs: ["--unlocked", "--layers", "8"] });
  t.after(close);
  assert.equal(await page.evaluate(([port]) => window.editorE2E.start(port, "zh"), [link]), true);

  const layers = page.getByRole("grid", { name: "键位层" });
  await layers.waitFor();
  assert.equal(await layers.getByRole("row").count(), 8);
  await layers.getByRole("row").nth(1).click();
  await page.getByRole("button", { name: keyCapName(2) }).click();
  await page.locator(".dv-palette__name", { hasNotText: "选择行为" }).waitFor();
  await shot(page, "keyboard-view-layer-selected");

  // A key of the main layer that holds a Key Press.
  await layers.getByRole("row").nth(0).click();
  await page.getByRole("button", { name: keyCapName(16) }).click();
  await page.locator(".dv-palette__name", { hasText: /^按键$/ }).waitFor();

  await page.getByRole("button", { name: /^键值 1:/ }).click();
  await page.getByRole("region", { name: "按键表" }).waitFor();
  await shot(page, "binding-editor-open");

  await page.getByPlaceholder("搜索中文名、英文名或 ZMK 键码...").fill("音量");
  await page
    .getByRole("button", { name: /音量\+/ })
    .first()
    .waitFor();
  await shot(page, "key-value-editor-searching");

  const before = JSON.parse((await sim.command("state")).slice(6));
  await page.locator(".dv-tile", { hasText: "音量+" }).first().click();
  await page.getByRole("img", { name: "有未保存的更改" }).waitFor();
  assert.equal(JSON.parse((await sim.command("state")).slice(6)).unsaved, true);
  assert.equal(before.unsaved, false);
  assert.match(await page.getByRole("button", { name: /^键值 1:/ }).innerText(), /音量增加/);

  await page.keyboard.press("Escape");
  await page.getByRole("button", { name: "撤销" }).click();
  await page.getByRole("button", { name: /^键值 1:.*字母/ }).waitFor();
  await page.getByRole("button", { name: "重做" }).click();
  await page.getByRole("button", { name: /^键值 1:.*音量增加/ }).waitFor();

  await page.getByRole("button", { name: "保存" }).click();
  await page.locator('.e2e-toast[data-key="keymapSaveOk"]').waitFor();
  assert.equal(JSON.parse((await sim.command("state")).slice(6)).unsaved, false);
  await shot(page, "saved");
});
