// The setup pages in the built site: the first-run guide, the bootloader rescue inside the connect
// dialog, the client update dialog from the header, and the standalone download page.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { extname, join } from "node:path";
import { DIST, openPage, sharedBrowser, shot } from "./support.mjs";

const shared = sharedBrowser();

const LOOKS = [
  { lang: "zh", colorScheme: "light", viewport: { width: 1280, height: 720 } },
  { lang: "en", colorScheme: "dark", viewport: { width: 1024, height: 640 } },
];
const tag = (look) => `${look.lang}-${look.colorScheme}-${look.viewport.width}`;
const SHA = "ab".repeat(32);
const firmwareManifest = JSON.stringify({
  version: "fw-20250601",
  capabilities: { settings_reset_auto_bootloader: true },
  files: [
    { name: "settings_reset-nrfmicro_13-zmk.uf2", url: "https://download.dorvalink.com/r.uf2", sha256: SHA },
    { name: "merlo_kbd-nrfmicro_13-zmk.uf2", url: "https://download.dorvalink.com/m.uf2", sha256: SHA },
  ],
});

describe("first-run guide", { timeout: 300_000 }, () => {
  for (const look of LOOKS) {
    it(`shows four slides at the first start and never again once skipped (${tag(look)})`, async () => {
      const { page, context, errors } = await openPage(shared.chromium.browser, shared.server.url, {
        native: {},
        guide: true,
        storage: { "ezadir-language": look.lang },
        colorScheme: look.colorScheme,
        viewport: look.viewport,
      });
      const guide = page.getByRole("dialog", { name: look.lang === "zh" ? "连接键盘" : "Connect your keyboard" });
      await guide.waitFor();
      const next = guide.getByRole("button", { name: look.lang === "zh" ? "下一步" : "Next" });
      for (let slide = 1; slide <= 4; slide++) {
        await guide.getByText(`${slide} / 4`).waitFor();
        await shot(page, `guide-slide-${slide}-${tag(look)}`);
        if (slide < 4) await next.click();
      }
      assert.equal(await next.count(), 0);
      const skip = guide.getByRole("button", { name: look.lang === "zh" ? "跳过" : "Skip" });
      assert.equal(await skip.getAttribute("title"), null);
      await skip.hover();
      await page.getByRole("tooltip", { name: look.lang === "zh" ? "跳过" : "Skip" }).waitFor();
      await skip.click();
      await guide.waitFor({ state: "detached" });
      assert.equal(await page.getByRole("tooltip").count(), 0);
      assert.equal(await page.evaluate(() => localStorage.getItem("dv.onboarding.v1")), "1");
      await page.reload();
      await page.locator("dialog.dv-connect").waitFor();
      assert.equal(await page.locator("dialog.dv-guide").count(), 0);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  it("stays away in a plain browser unless asked for with ?onboarding=1", async () => {
    const plain = await openPage(shared.chromium.browser, shared.server.url, { guide: true });
    // The app's own frame, not the first screen drawn into the page before it.
    await plain.page.locator(".dv-app:not([data-first-screen])").waitFor();
    assert.equal(await plain.page.locator("dialog.dv-guide").count(), 0);
    await plain.page.goto(`${shared.server.url}?onboarding=1`);
    await plain.page.getByRole("dialog", { name: "连接键盘" }).waitFor();
    await plain.context.close();
  });
});

describe("bootloader rescue in the connect dialog", { timeout: 300_000 }, () => {
  for (const look of LOOKS) {
    it(`takes the dialog over while a keyboard sits in its bootloader (${tag(look)})`, async () => {
      const zh = look.lang === "zh";
      const { page, context, errors } = await openPage(shared.chromium.browser, shared.server.url, {
        native: {
          serial_list_devices: {
            value: [{ label: "Dorvalink K60", id: "/dev/ttyACM1", kind: "studio", busyReason: null, connected: false }],
          },
          find_uf2_drive: { value: "/media/user/DORVALINK" },
          fetch_firmware_manifest: { value: firmwareManifest },
        },
        storage: { "ezadir-language": look.lang },
        colorScheme: look.colorScheme,
        viewport: look.viewport,
      });
      // The images take as long as the test wants to download.
      await page.evaluate(() => window.__fakeIpc.handle("download_firmware_asset", () => new Promise(() => {})));
      const dialog = page.locator("dialog.dv-connect");
      await dialog.getByText(zh ? "检测到刷机模式。" : "Bootloader mode detected.").waitFor();
      assert.equal(await dialog.getByRole("option").count(), 0, "the device rows give way to the panel");
      await shot(page, `rescue-detected-${tag(look)}`);
      await dialog.getByRole("button", { name: zh ? "救援键盘" : "Rescue keyboard" }).click();
      await dialog.getByRole("alert").waitFor();
      await shot(page, `rescue-confirm-${tag(look)}`);
      await dialog.getByRole("button", { name: zh ? "清空设置并救援" : "Erase settings and rescue" }).click();
      await dialog
        .getByRole("status")
        .filter({ hasText: zh ? "正在下载并校验两份固件" : "Downloading and verifying" })
        .waitFor();
      await page.waitForFunction(() => window.__fakeIpc.count("bridge.close_guard") === 1);
      assert.deepEqual(
        await page.evaluate(() => window.__fakeIpc.calls.find((c) => c.command === "bridge.close_guard").args),
        { guard: true },
      );
      // The dialog hears that the rescue is busy one render after the guard is taken.
      await dialog.locator(".dv-modal__close").waitFor({ state: "detached" });
      await page.keyboard.press("Escape");
      assert.equal(await dialog.evaluate((d) => d.open), true);
      await shot(page, `rescue-preparing-${tag(look)}`);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});

describe("client update from the header", { timeout: 300_000 }, () => {
  it("marks the menu entry and offers the newer client", async () => {
    const { page, context } = await openPage(shared.chromium.browser, shared.server.url, {
      native: {
        "app.version": { value: "1.1.5" },
        fetch_app_manifest: { value: JSON.stringify({ version: "1.2.0", platforms: { linux: { files: [] } } }) },
      },
    });
    await page.locator("dialog.dv-connect[open]").waitFor();
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.querySelector("dialog.dv-connect").open);
    await page.locator(".dv-update-pill").waitFor();
    await page.getByRole("button", { name: "选项" }).click();
    await page.getByRole("menuitem", { name: /客户端更新/ }).click();
    await page.getByText("Linux 已停止维护，不再提供下载").waitFor();
    await shot(page, "client-update-linux-zh-light-1280");
    await context.close();
  });
});

// The download page on a site of its own: the page's origin serves dist, the manifest comes from the
// download host's address, answered here.
async function openDownloadPage({
  userAgent,
  manifest,
  colorScheme = "light",
  viewport = { width: 1280, height: 720 },
}) {
  const context = await shared.chromium.browser.newContext({ userAgent, colorScheme, viewport, locale: "zh-CN" });
  const types = {
    ".html": "text/html",
    ".js": "text/javascript",
    ".css": "text/css",
    ".png": "image/png",
    ".svg": "image/svg+xml",
    ".woff2": "font/woff2",
  };
  await context.route("https://www.dorvalink.test/**", (route) => {
    const name = new URL(route.request().url()).pathname.slice(1) || "download.html";
    try {
      route.fulfill({
        body: readFileSync(join(DIST, name)),
        contentType: types[extname(name)] ?? "application/octet-stream",
      });
    } catch {
      route.fulfill({ status: 404 });
    }
  });
  await context.route("https://download.dorvalink.com/**", (route) =>
    manifest === undefined
      ? route.fulfill({ status: 503 })
      : route.fulfill({ body: JSON.stringify(manifest), contentType: "application/json" }),
  );
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  await page.goto("https://www.dorvalink.test/download.html");
  return { page, context, errors };
}

const WINDOWS =
  "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36";
const LINUX = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36";
const release = {
  version: "1.2.0",
  platforms: {
    windows: {
      files: [
        {
          name: "DorvalinkStudio-1.2.0.msi",
          url: "https://download.dorvalink.com/Dorvalink/app/windows/DorvalinkStudio-1.2.0.msi",
          sha256: SHA,
        },
      ],
    },
    macos: {
      files: [
        {
          name: "DorvalinkStudio-1.2.0.dmg",
          url: "https://download.dorvalink.com/Dorvalink/app/macos/DorvalinkStudio-1.2.0.dmg",
          sha256: SHA,
        },
      ],
    },
  },
};

describe("download page", { timeout: 300_000 }, () => {
  it("offers a Windows visitor its installers, the missing kind dimmed", async () => {
    for (const [colorScheme, viewport] of [
      ["light", { width: 1280, height: 720 }],
      ["dark", { width: 1024, height: 640 }],
    ]) {
      const { page, context, errors } = await openDownloadPage({
        userAgent: WINDOWS,
        manifest: release,
        colorScheme,
        viewport,
      });
      assert.equal(await page.title(), "RUV Ezadir - Download");
      const msi = page.getByRole("link", { name: "下载适用于 Windows (msi)" });
      await msi.waitFor();
      assert.equal(await msi.getAttribute("href"), release.platforms.windows.files[0].url);
      assert.equal(
        await page.getByText("下载适用于 Windows (exe)").locator("xpath=..").getAttribute("aria-disabled"),
        "true",
      );
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), colorScheme);
      await page.getByText("1.2.0").waitFor();
      await shot(page, `download-windows-${colorScheme}-${viewport.width}`);
      await page.getByRole("button", { name: "显示全部下载" }).click();
      await page.getByRole("link", { name: "macOS" }).waitFor();
      await shot(page, `download-all-${colorScheme}-${viewport.width}`);
      assert.deepEqual(errors, []);
      await context.close();
    }
  });

  it("shows a Linux visitor the whole list, and says so when the links cannot be loaded", async () => {
    const linux = await openDownloadPage({ userAgent: LINUX, manifest: release });
    await linux.page.getByRole("link", { name: "macOS" }).waitFor();
    assert.equal(await linux.page.getByRole("button").count(), 0);
    await linux.context.close();
    const failed = await openDownloadPage({ userAgent: WINDOWS });
    await failed.page.getByText("无法获取下载链接，请稍后重试。").waitFor();
    await shot(failed.page, "download-unavailable-light-1280");
    await failed.context.close();
  });

  it("reads the manifest through the native command inside the program, under its policy", async () => {
    const { page, context, errors } = await openPage(shared.chromium.browser, `${shared.server.url}download.html`, {
      native: { fetch_app_manifest: { value: JSON.stringify(release) } },
    });
    await page.getByText("1.2.0").waitFor();
    assert.deepEqual(errors, [], "no inline script or style refused by the policy");
    await context.close();
  });
});
