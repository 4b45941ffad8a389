// The bootloader rescue in Chromium against the real native commands: the program's command table
// (tools/command-host) fetches the signed firmware manifest and both images from the local HTTPS
// download host and writes them to the fake bootloader drive, which takes the settings-reset image,
// comes back and takes the normal image.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { launch, presetStorage, shot, startServer, teardown } from "./support.mjs";
import { connectPage, startCommandHost } from "./fixtures/command_host.mjs";
import { startDownloadHost } from "../../tools/download-host/download_host.mjs";
import { startFakeBootloader } from "../../tools/fake-bootloader/fake_bootloader.mjs";

/** A sound UF2 image of `blocks` blocks whose payload bytes are `fill`. */
function uf2Image(blocks, fill) {
  const image = Buffer.alloc(512 * blocks, fill);
  for (let i = 0; i < blocks; i++) {
    const at = 512 * i;
    for (const [offset, value] of [
      [0, 0x0a324655],
      [4, 0x9e5d5157],
      [8, 0x2000],
      [12, 0x26000 + 256 * i],
      [16, 256],
      [20, i],
      [24, blocks],
      [28, 0xada52840],
      [508, 0x0ab16f30],
    ])
      image.writeUInt32LE(value >>> 0, at + offset);
  }
  return image;
}

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

test(
  "rescues a keyboard in its bootloader through the real native side, in two stages",
  { timeout: 300_000 },
  async (t) => {
    const defer = teardown(t);
    const reset = uf2Image(8, 0x11);
    const normal = uf2Image(16, 0x22);
    const files = [
      { name: "settings_reset-nrfmicro_13-zmk.uf2", image: reset },
      { name: "merlo_kbd-nrfmicro_13-zmk.uf2", image: normal },
    ];

    // The program's download host is a build setting; the fixture answers under that name.
    const downloads = await startDownloadHost({ host: "download.dorvalink.com" });
    defer(() => downloads.close());
    for (const { name, image } of files) downloads.put(`Dorvalink/fw/${name}`, image);
    const manifest = {
      version: "fw-20250601",
      capabilities: { settings_reset_auto_bootloader: true },
      files: files.map(({ name, image }) => ({
        name,
        url: `https://download.dorvalink.com/Dorvalink/fw/${name}`,
        sha256: sha256(image),
      })),
    };
    downloads.putSigned("Dorvalink/fw/latest.json", JSON.stringify(manifest));

    const drive = await startFakeBootloader({ resetSha256: sha256(reset) });
    defer(() => drive.close());
    const host = await startCommandHost({ env: { ...downloads.env, ...drive.env } });
    defer(() => host.close());

    const [server, chromium] = await Promise.all([startServer(), launch()]);
    defer(() => server.close());
    defer(() => chromium.close());
    const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 720 }, locale: "zh-CN" });
    defer(() => context.close());
    context.setDefaultTimeout(90_000);
    await presetStorage(context, { "dv.onboarding.v1": "1", "ezadir-language": "en" });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e));
    await connectPage(page, host);
    await page.goto(server.url);

    const dialog = page.locator("dialog.dv-connect");
    await dialog.getByText("Bootloader mode detected.").waitFor();
    await dialog.getByRole("button", { name: "Rescue keyboard" }).click();
    await dialog.getByRole("button", { name: "Erase settings and rescue" }).click();

    assert.equal(await drive.next((l) => l.startsWith("flashed ")), `flashed ${sha256(reset)} ok`);
    // The drive ejects and, after the settings-reset image, comes back for the normal image.
    assert.equal(await drive.next((l) => l.startsWith("flashed ")), `flashed ${sha256(normal)} ok`);
    await dialog.getByRole("button", { name: "Back to devices" }).waitFor();
    await shot(page, "rescue-native-done");
    assert.deepEqual(errors, []);
  },
);
