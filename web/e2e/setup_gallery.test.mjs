// Every phase of the firmware dialog, the rescue panel and the client update dialog, with the texts
// each must show, as screenshots in both languages and themes, at the default and the minimum size.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { launch, shot } from "./support.mjs";

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
let tmp;
let bundle;
let chromium;

before(async () => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), "dv-setup-gallery-"));
  const out = path.join(tmp, "bundle");
  await build({
    configFile: false,
    root: web,
    mode: "production",
    logLevel: "error",
    oxc: { jsx: { development: false } },
    define: { "process.env.NODE_ENV": JSON.stringify("production"), __APP_VERSION__: JSON.stringify("1.1.5") },
    resolve: { alias: { "virtual:notice": path.join(web, "..", "NOTICE") + "?raw" } },
    build: {
      outDir: out,
      emptyOutDir: true,
      cssCodeSplit: false,
      lib: {
        entry: path.join(web, "e2e/fixtures/setup_gallery.tsx"),
        name: "setupGallery",
        formats: ["iife"],
        fileName: () => "gallery.js",
      },
    },
  });
  bundle = {
    js: path.join(out, "gallery.js"),
    css: fs
      .readdirSync(out)
      .filter((f) => f.endsWith(".css"))
      .map((f) => path.join(out, f)),
  };
  chromium = await launch();
});
after(async () => {
  await chromium?.close();
  fs.rmSync(tmp, { recursive: true, force: true });
});

const LOOKS = [
  { lang: "zh", theme: "light", viewport: { width: 1280, height: 720 } },
  { lang: "en", theme: "dark", viewport: { width: 1024, height: 640 } },
];

const WINDOWS_AGENT =
  "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36";

/** The gallery page on an origin of its own (page storage needs one), the language stored first. */
async function open(look, { userAgent } = {}) {
  const context = await chromium.browser.newContext({
    viewport: look.viewport,
    locale: look.lang === "zh" ? "zh-CN" : "en-US",
    userAgent,
  });
  await context.addInitScript((lang) => localStorage.setItem("ezadir-language", lang), look.lang);
  const links = bundle.css.map((_, i) => `<link rel="stylesheet" href="/gallery-${i}.css">`).join("");
  const html = `<!doctype html><html data-theme="${look.theme}"><head><meta charset="utf-8">${links}</head><body><div id="root"></div><script src="/gallery.js"></script></body></html>`;
  await context.route("http://gallery.test/**", (route) => {
    const name = new URL(route.request().url()).pathname;
    if (name === "/gallery.js") return route.fulfill({ path: bundle.js, contentType: "text/javascript" });
    const css = /^\/gallery-(\d+)\.css$/.exec(name);
    if (css) return route.fulfill({ path: bundle.css[Number(css[1])], contentType: "text/css" });
    return route.fulfill({ body: html, contentType: "text/html; charset=utf-8" });
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  await page.goto("http://gallery.test/");
  await page.waitForFunction(() => window.gallery);
  return { page, context, errors };
}

const backup = {
  schema: 1,
  capturedAt: "2025-06-01T08:00:00.000Z",
  deviceSerial: "d04b6001abacad7f",
  targetFirmwareVersion: "fw-20250601",
  mainLayerId: 0,
  factoryLayerIds: [1, 2],
  layers: [
    { originalId: 1, originalIndex: 1, name: "Codex", deviceIcon: 1, keys: [], sensors: [], keyNames: [] },
    { originalId: 2, originalIndex: 2, name: "WorkBuddy", deviceIcon: 1, keys: [], sensors: [], keyNames: [] },
    { originalId: 3, originalIndex: 3, name: "Fn", deviceIcon: 3, keys: [], sensors: [], keyNames: [] },
    { originalId: 5, originalIndex: 4, name: "", deviceIcon: 0, keys: [], sensors: [], keyNames: [] },
  ],
  macros: [{ id: 0, name: "Copy", steps: [] }],
  restoreReady: true,
};

// [name, state patch, a text each language must show]
const FIRMWARE = [
  ["confirm", { phase: "confirmReset" }, { zh: "备份并升级固件？", en: "Back up and update firmware?" }],
  ["backing-up", { phase: "backingUp" }, { zh: "正在备份自定义按键层", en: "Backing up custom layers" }],
  [
    "backup-failed",
    { phase: "backupFailed", message: "unsavedChanges" },
    { zh: "请先保存或放弃未保存的修改", en: "Save or discard unsaved edits" },
  ],
  ["downloading", { phase: "updating", step: "downloading" }, { zh: "正在下载固件…", en: "Downloading firmware…" }],
  [
    "bootloader-waiting",
    { phase: "updating", step: "bootloader", bootEntry: "waiting" },
    { zh: "正在等待刷机盘出现", en: "Waiting for the bootloader drive" },
  ],
  [
    "bootloader-key",
    { phase: "updating", step: "bootloader", bootEntry: "bound", boundKeyPosition: 0 },
    { zh: "按主控层的旋钮键", en: "Press the knob" },
  ],
  [
    "bootloader-bind-failed",
    { phase: "updating", step: "bootloader", bootEntry: "failed", bootReason: "Keyboard connection unavailable." },
    { zh: "自动绑定失败", en: "Keyboard connection unavailable." },
  ],
  [
    "resetting",
    { phase: "updating", step: "resetting" },
    { zh: "正在刷入设置重置固件", en: "Writing the settings reset firmware" },
  ],
  ["second-bootloader", { phase: "updating", step: "secondBootloader" }, { zh: "设置已清空", en: "Settings cleared" }],
  [
    "restoring-firmware",
    { phase: "updating", step: "restoring" },
    { zh: "正在刷回正式固件", en: "Restoring normal firmware" },
  ],
  ["done", { phase: "done", shownBackup: backup }, { zh: "备份已留在本机", en: "Your local backup is kept" }],
  [
    "restore-prompt",
    { phase: "restorePrompt", shownBackup: backup, chosen: [3, 1] },
    { zh: "按键层 4", en: "Layer 4" },
  ],
  [
    "discard",
    { phase: "confirmDiscardBackup", shownBackup: backup, message: "Backup could not be removed from this computer" },
    { zh: "无法丢弃备份", en: "Could not discard the backup" },
  ],
  [
    "restoring-layers",
    { phase: "restoring", restoringName: "Fn" },
    { zh: "正在恢复并核验按键层： Fn", en: "Restoring and verifying layer: Fn" },
  ],
  [
    "restore-error",
    { phase: "restoreError", shownBackup: backup, message: "Fn: read-back verification failed" },
    { zh: "Fn: read-back verification failed", en: "Layer restore failed" },
  ],
  [
    "restored",
    { phase: "restored", shownBackup: backup },
    { zh: "选中的按键层已恢复并读回核验", en: "Selected layers restored and verified" },
  ],
  [
    "no-drive",
    { phase: "error", errorKey: "noDrive", errorDetail: "", mainPending: false },
    { zh: "重新检测磁盘", en: "Re-check drive" },
  ],
  [
    "no-second-drive",
    { phase: "error", errorKey: "noSecondDrive", errorDetail: "noSecondDrive", mainPending: true },
    { zh: "继续刷回正式固件", en: "Retry restoring firmware" },
  ],
  [
    "refused",
    {
      phase: "error",
      errorKey: "UF2 write refused: Expected exactly one UF2 bootloader drive, found 2; disconnect other UF2 devices",
      errorDetail: "",
      mainPending: false,
    },
    { zh: "found 2", en: "found 2" },
  ],
  [
    "check-failed",
    { phase: "error", errorKey: "checkFailed", errorDetail: "HTTP 503", mainPending: false },
    { zh: "检查固件更新失败", en: "HTTP 503" },
  ],
];

const RESCUE = [
  ["idle", { phase: "idle" }, { zh: "救援键盘", en: "Rescue keyboard" }],
  ["confirm", { phase: "confirm" }, { zh: "清空设置并救援", en: "Erase settings and rescue" }],
  [
    "preparing",
    { phase: "preparing" },
    { zh: "正在下载并校验两份固件", en: "Downloading and verifying both firmware images" },
  ],
  ["second-bootloader", { phase: "secondBootloader" }, { zh: "设置已清空", en: "Settings cleared" }],
  ["done", { phase: "done" }, { zh: "返回设备列表", en: "Back to devices" }],
  [
    "error-main-pending",
    { phase: "error", errorText: "noSecondDrive", mainPending: true },
    { zh: "救援未完成: 重置后刷机盘没有再次出现", en: "Rescue could not finish: The bootloader did not reappear" },
  ],
  [
    "error-refused",
    { phase: "error", errorText: "UF2 write refused: SHA-256 mismatch", mainPending: false },
    { zh: "救援未完成: UF2 write refused: SHA-256 mismatch", en: "Re-check drive" },
  ],
];

describe("setup dialogs, phase by phase", { timeout: 600_000 }, () => {
  for (const look of LOOKS) {
    const tag = `${look.lang}-${look.theme}-${look.viewport.width}`;

    it(`firmware update (${tag})`, async () => {
      const { page, context, errors } = await open(look);
      await page.evaluate(() => window.gallery.show("firmware"));
      await page.getByText(look.lang === "zh" ? "发现新版本固件" : "A new firmware version is available.").waitFor();
      await shot(page, `firmware-result-${tag}`);
      for (const [name, patch, text] of FIRMWARE) {
        await page.evaluate((p) => window.gallery.firmware(p), patch);
        await page.getByText(text[look.lang], { exact: false }).first().waitFor();
        await shot(page, `firmware-${name}-${tag}`);
      }
      await page.evaluate(() => window.gallery.show("firmware", { currentVersion: "fw-20250601" }));
      assert.deepEqual(errors, []);
      await context.close();
    });

    it(`bootloader rescue (${tag})`, async () => {
      const { page, context, errors } = await open(look);
      await page.evaluate(() => window.gallery.show("rescue"));
      for (const [name, patch, text] of RESCUE) {
        await page.evaluate((p) => window.gallery.rescue(p), patch);
        await page.getByText(text[look.lang], { exact: false }).first().waitFor();
        await shot(page, `rescue-${name}-${tag}`);
      }
      assert.deepEqual(errors, []);
      await context.close();
    });

    it(`client update and licence notice (${tag})`, async () => {
      const { page, context, errors } = await open(look, { userAgent: WINDOWS_AGENT });
      await page.evaluate(() => window.gallery.show("client"));
      const download = page.getByRole("button", {
        name: look.lang === "zh" ? "下载 Windows 客户端" : "Download Windows client",
      });
      await download.waitFor();
      await shot(page, `client-update-${tag}`);
      await download.click();
      await page.evaluate(() => window.gallery.progress(42));
      await page.getByRole("button", { name: /42%/ }).waitFor();
      await shot(page, `client-update-progress-${tag}`);
      await page.evaluate(() => window.gallery.show("license"));
      await page.getByText("Apache License, Version 2.0", { exact: false }).first().waitFor();
      await shot(page, `license-${tag}`);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});
