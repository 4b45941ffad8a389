// The keymap editor in Chromium against the simulated keyboard when a write goes wrong: a binding the
// keyboard refuses leaves the picker on what the key holds and the next picks are sent; a binding
// whose answer comes back under another request id (so it times out) is read back, and the page
// shows what the keyboard applied, undoable, with its unsaved mark.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openEditor } from "./fixtures/editor_harness.mjs";
import { keyCapName, shot } from "./support.mjs";

// The key at position 16, key 16 as the panel numbers it.
const KEY = keyCapName(16);
const isBindingWrite = (l) => l.startsWith("req ") && l.includes("setLayerBinding");

async function start(page, link) {
  assert.equal(await page.evaluate(([port]) => window.editorE2E.start(port, "zh"), [link]), true);
  await page.getByRole("grid", { name: "键位层" }).waitFor();
  await page.getByRole("button", { name: KEY }).click();
  await page.locator(".dv-palette__name", { hasText: /^按键$/ }).waitFor();
}

const slot = (page) => page.getByRole("button", { name: /^键值 1:/ });

/** Picks the key whose code is `code` in the open key table (opening it first when closed). */
async function pick(page, code) {
  const table = page.getByRole("region", { name: "按键表" });
  if (!(await table.isVisible())) await slot(page).click();
  await table.getByRole("searchbox").fill(code);
  await table.locator(".dv-table__grid--keys .dv-tile").first().click();
}

test("a refused binding: the picker shows what the key holds, and the next picks are sent", async (t) => {
  const { page, sim, link, close } = await openEditor({ simArgs: ["--unlocked", "--log"] });
  t.after(close);
  await start(page, link);
  const held = await slot(page).getAttribute("aria-label");

  assert.match(await sim.command("refuse setLayerBinding 1"), /^ok /);
  let written = sim.next(isBindingWrite);
  await pick(page, "RETURN");
  await written;
  await page.locator('.e2e-toast[data-key="editRefused"]').waitFor();
  await page.waitForFunction(
    (label) => document.querySelector('[aria-label^="键值 1:"]')?.getAttribute("aria-label") === label,
    held,
  );
  await shot(page, "binding-refused");

  written = sim.next(isBindingWrite);
  await pick(page, "SPACE");
  await written;
  await page.getByRole("button", { name: /^键值 1:.*空格/ }).waitFor();
  written = sim.next(isBindingWrite);
  await pick(page, "TAB");
  await written;
  await page.getByRole("button", { name: /^键值 1:.*Tab/ }).waitFor();
  assert.equal((await sim.state()).unsaved, true);
});

test("a binding answered under another id is read back: the page shows what the keyboard applied", async (t) => {
  const { page, sim, link, close } = await openEditor({ simArgs: ["--unlocked", "--log"] });
  t.after(close);
  await start(page, link);
  const held = await slot(page).getAttribute("aria-label");
  assert.equal((await sim.state()).unsaved, false);

  assert.match(await sim.command("wrong-id 1"), /^ok /);
  const written = sim.next(isBindingWrite);
  // The page reads the keymap and the unsaved flag back once the write has timed out.
  const readBack = sim.next((l) => l.startsWith("req ") && l.includes("getKeymap"));
  await pick(page, "RETURN");
  await written;
  await readBack;
  await page.getByRole("button", { name: /^键值 1:.*回车/ }).waitFor();
  await page.getByRole("img", { name: "有未保存的更改" }).waitFor();
  assert.equal((await sim.state()).unsaved, true);
  assert.equal(await page.locator(".e2e-toast--error").count(), 0);
  await page.keyboard.press("Escape");
  await shot(page, "binding-read-back");

  // The edit is in the history like any other: undo puts the key back.
  await page.getByRole("button", { name: "撤销" }).click();
  await page.waitForFunction(
    (label) => document.querySelector('[aria-label^="键值 1:"]')?.getAttribute("aria-label") === label,
    held,
  );
  assert.equal((await sim.state()).unsaved, false);
});
