// The editor's side panels in Chromium against the simulated keyboard: the macro editor with several
// step kinds, the knob panel, the preset rail with a preview and its apply (after saving the knob
// change it asks for), a layer's share code (copied by hand: the test page has no clipboard) pasted
// back into the rail and applied. Screenshots in both languages and themes, at the default and the
// minimum window size.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { openEditor } from "./fixtures/editor_harness.mjs";
import { keyCapName } from "./support.mjs";

const shots = process.env.DV_TEST_OUTPUT ?? fs.mkdtempSync(path.join(os.tmpdir(), "dv-editor-shots-"));
fs.mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
  await page.screenshot({ path: path.join(shots, `${name}.png`) });
};

const TEXT = {
  zh: {
    layers: "键位层",
    key: (n) => keyCapName(n, "zh"),
    manageMacros: "管理宏…",
    macroManager: "宏管理",
    create: "新建",
    steps: ["按键", "延时", "文本输入", "鼠标点击"],
    text: "文本",
    save: "保存",
    expandRail: "展开预设栏",
    addToLeft: "添加为新层",
    applied: "预设已应用到新层",
    unsaved: "请先保存或放弃当前未保存的修改",
    saveAndRetry: "保存并继续",
    share: "分享该层",
    edit: "编辑",
    sort: "层排序",
    rename: "重命名层",
    newLayerName: "新层名",
    unsavedMark: "有未保存的更改",
    copied: "分享码已复制",
    close: "关闭",
    importCode: "分享码导入",
    parse: "解析",
    fromCode: "来自分享码",
  },
  en: {
    layers: "Keymap Layer",
    key: (n) => keyCapName(n, "en"),
    manageMacros: "Manage macros…",
    macroManager: "Macro Manager",
    create: "Create",
    steps: ["Key", "Delay", "Text", "Click"],
    text: "Text",
    save: "Save",
    expandRail: "Expand presets",
    addToLeft: "Add as new layer",
    applied: "Preset applied to a new layer",
    unsaved: "Save or discard your current changes first",
    saveAndRetry: "Save and continue",
    share: "Share this layer",
    edit: "Edit",
    copied: "Share code copied",
    close: "Close",
    importCode: "Import share code",
    parse: "Parse",
    fromCode: "From share code",
  },
};

/** Starts the editor on a fresh page and waits for the layer list. */
async function start(page, link, lang) {
  assert.equal(await page.evaluate(([port, l]) => window.editorE2E.start(port, l), [link, lang]), true);
  const layers = page.getByRole("grid", { name: TEXT[lang].layers });
  await layers.waitFor();
  return layers;
}

/** Opens the macro manager from a key bound to a user macro (the Codex layer's second key). */
async function openMacros(page, layers, lang) {
  const t = TEXT[lang];
  await layers.getByRole("row").filter({ hasText: "Codex" }).first().click();
  await page.getByRole("button", { name: t.key(2), exact: true }).click();
  await page.getByRole("button", { name: t.manageMacros }).click();
  const dialog = page.getByRole("dialog", { name: t.macroManager });
  await dialog.getByRole("listitem").first().waitFor();
  return dialog;
}

async function openRail(page, lang) {
  // The rail shows once the behaviours are read; windows up to 1279 px start with it collapsed.
  const host = page.locator(".dv-editor__rail");
  await host.waitFor();
  if ((await host.getAttribute("class")).includes("--collapsed"))
    await page.getByRole("button", { name: TEXT[lang].expandRail }).click();
  await page.locator('[data-preset-id="harness-codex"] .dv-preset-card__head').click();
  await page.locator('[data-preset-id="harness-codex"] .dv-preset-card__panel').waitFor();
}

test("editor panels: macro editor, knob panel, preset rail, share code", async (t) => {
  const { page, sim, link, close, load } = await openEditor({
    simArgs: ["--unlocked"],
    viewport: { width: 1280, height: 720 },
  });
  t.after(close);
  // What the page showed when a step failed, to look at afterwards.
  const failed = (error) =>
    page.screenshot({ path: path.join(shots, "editor-panels-failure.png") }).then(
      () => Promise.reject(error),
      () => Promise.reject(error),
    );
  await flow(page, sim, link, load).catch(failed);
});

async function flow(page, sim, link, load) {
  const text = TEXT.zh;
  const layers = await start(page, link, "zh");

  // A macro of four step kinds, saved to the keyboard.
  const macrosBefore = (await sim.state()).macros;
  const dialog = await openMacros(page, layers, "zh");
  await dialog.getByRole("button", { name: text.create }).first().click();
  for (const kind of text.steps) {
    await dialog.locator(".dv-macro-add__kind", { hasText: new RegExp(`^${kind}$`) }).click();
    // Each new step is brought into the step list's view (the list scrolls above 45 % of the window).
    await page.waitForFunction(() => {
      const list = document.querySelector(".dv-macro-steps");
      const step = list?.lastElementChild?.getBoundingClientRect();
      const box = list?.getBoundingClientRect();
      return step && step.top >= box.top - 1 && step.bottom <= box.bottom + 1;
    });
  }
  await dialog.getByRole("textbox", { name: text.text }).fill("hi");
  await shot(page, "macro-editor");
  await dialog.getByRole("button", { name: text.save, exact: true }).click();
  await dialog.getByText(`${text.steps.length} 步`).waitFor();
  assert.equal((await sim.state()).macros, macrosBefore + 1);
  await shot(page, "macro-manager");
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "hidden" });

  // The knob of the main layer: the page preset and a step of the sensitivity.
  await layers.getByRole("row").first().click();
  await page.getByRole("button", { name: text.key(13) }).click();
  const knob = page.locator(".dv-knob");
  await knob.locator(".dv-knob-pair select").selectOption("page");
  await knob.getByRole("slider").focus();
  await page.keyboard.press("ArrowRight");
  await page.getByRole("img", { name: text.unsavedMark }).waitFor();
  assert.equal((await sim.state()).unsaved, true);
  await shot(page, "knob-panel");

  // A preset from the rail: the unsaved knob change is saved first, then the layer is added.
  await openRail(page, "zh");
  await shot(page, "preset-rail-preview");
  const codex = page.locator('[data-preset-id="harness-codex"]');
  await codex.getByRole("button", { name: text.addToLeft }).click();
  await codex.getByText(text.unsaved).waitFor();
  await codex.getByRole("button", { name: text.saveAndRetry }).click();
  await codex.getByText(new RegExp(`^${text.applied}`)).waitFor();
  await layers.getByRole("row").nth(5).waitFor();
  assert.deepEqual([(await sim.state()).layers, (await sim.state()).unsaved], [6, false]);
  await shot(page, "preset-rail-applied");

  // The new layer's share code, copied by hand, pasted into the rail and applied again.
  await layers.getByRole("row").nth(5).getByRole("button", { name: text.share }).click();
  const manual = page.getByRole("dialog", { name: text.copied });
  const code = await manual.getByRole("textbox").inputValue();
  assert.match(code, /^DVL1-[A-Za-z0-9_-]+$/);
  await shot(page, "share-dialog");
  await manual.locator(".dv-modal__actions").getByRole("button", { name: text.close }).click();
  await page.getByRole("button", { name: text.importCode }).click();
  await page.locator(".dv-rail__import-area textarea").fill(code);
  await page.getByRole("button", { name: text.parse }).click();
  const imported = page.locator(".dv-rail__cards").first().locator(".dv-preset-card--open");
  await page.getByRole("heading", { name: text.fromCode }).waitFor();
  await imported.getByRole("button", { name: text.addToLeft }).click();
  await imported.getByText(new RegExp(`^${text.applied}`)).waitFor();
  assert.equal((await sim.state()).layers, 7);
  const names = await layers.getByRole("row").allInnerTexts();
  assert.equal(names[5].trim(), names[6].trim());

  // Sort mode: "Media" dragged above the main layer lands at index 1, as the keyboard's answer shows.
  const rowNames = async () => (await layers.getByRole("row").allInnerTexts()).map((n) => n.replace(/系统/, "").trim());
  await page.getByRole("button", { name: text.sort }).click();
  const media = await layers.getByRole("row").nth(4).boundingBox();
  const top = await layers.getByRole("row").first().boundingBox();
  await page.mouse.move(media.x + media.width / 2, media.y + media.height / 2);
  await page.mouse.down();
  await page.mouse.move(media.x + media.width / 2, top.y - 20, { steps: 12 });
  await shot(page, "layer-drag");
  await page.mouse.up();
  await layers.getByRole("row").nth(1).filter({ hasText: "Media" }).waitFor();
  assert.deepEqual(await rowNames(), ["Base", "Media", "Codex", "WorkBuddy", "Fn", "Codex", "Codex"]);
  await page.getByRole("button", { name: text.sort }).click();

  // The rename dialog in the application's frame: an over-long name's byte counter stays inside it.
  await layers.getByRole("row").nth(1).getByRole("button", { name: text.rename }).click();
  const rename = page.getByRole("dialog", { name: text.newLayerName });
  await rename.getByRole("textbox").fill("一个很长很长的层名字");
  const box = await rename.boundingBox();
  const counter = await rename.locator(".dv-keyname__count").boundingBox();
  const field = await rename.getByRole("textbox").boundingBox();
  assert.ok(
    counter.x >= field.x + field.width && counter.x + counter.width <= box.x + box.width - 16,
    JSON.stringify({ box, counter, field }),
  );
  await shot(page, "rename-dialog");
  await page.keyboard.press("Escape");
  await rename.waitFor({ state: "hidden" });

  // The same panels in the other language and theme, and at the minimum window size.
  for (const [lang, theme, width, height] of [
    ["en", "dark", 1024, 640],
    ["zh", "dark", 1280, 720],
    ["en", "light", 1024, 640],
  ]) {
    const tx = TEXT[lang];
    const name = `${lang}-${theme}-${width}`;
    await page.setViewportSize({ width, height });
    await load({ lang, theme });
    const l = await start(page, link, lang);
    await openRail(page, lang);
    await shot(page, `preset-rail-${name}`);
    await l.getByRole("row").nth(1).getByRole("button", { name: tx.share }).click();
    const m = page.getByRole("dialog", { name: tx.copied });
    await m.waitFor();
    await shot(page, `share-dialog-${name}`);
    await m.locator(".dv-modal__actions").getByRole("button", { name: tx.close }).click();
    await l.getByRole("row").first().click();
    await page.getByRole("button", { name: tx.key(13) }).click();
    await page.locator(".dv-knob").waitFor();
    await shot(page, `knob-panel-${name}`);
    const d = await openMacros(page, l, lang);
    await d.getByRole("button", { name: tx.edit, exact: true }).first().click();
    await d.locator(".dv-macro-add__kind").first().waitFor();
    await shot(page, `macro-editor-${name}`);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
  }
}
