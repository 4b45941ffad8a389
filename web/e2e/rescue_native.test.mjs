// The bootloader rescue in Chromium against the real native commands: the program's command table
// (tools/command-host) fetches the signed firmware manifest and both images from the local HTTPS
// download host and writes them to the fake bootloader drive, which takes the settings-reset image,
// comes back and takes the normal image.
import { test } from "node:test";
import assert from "node:assert/strict";
import { shot, teardown } from "./support.mjs";
import { openNativePage, startCommandHost } from "./fixtures/command_host.mjs";
import { startFirmwareRelease, uf2Image } from "./fixtures/firmware_release.mjs";
import { startFakeBootloader } from "../../tools/fake-bootloader/fake_bootloader.mjs";

test(
  "rescues a keyboard in its bootloader through the real native side, in two stages",
  { timeout: 300_000 },
  async (t) => {
    const defer = teardown(t);
    const release = await startFirmwareRelease({
      version: "fw-20250601",
      reset: uf2Image(8, 0x11),
      normal: uf2Image(16, 0x22),
    });
    defer(() => release.close());
    const drive = await startFakeBootloader({ resetSha256: release.resetSha256 });
    defer(() => drive.close());
    const host = await startCommandHost({ env: { ...release.env, ...drive.env } });
    defer(() => host.close());
    const { page, errors } = await openNativePage(defer, host, { lang: "en" });

    const dialog = page.locator("dialog.dv-connect");
    await dialog.getByText("Bootloader mode detected.").waitFor();
    await dialog.getByRole("button", { name: "Rescue keyboard" }).click();
    await dialog.getByRole("button", { name: "Erase settings and rescue" }).click();

    assert.equal(await drive.next((l) => l.startsWith("flashed ")), `flashed ${release.resetSha256} ok`);
    // The drive ejects and, after the settings-reset image, comes back for the normal image.
    assert.equal(await drive.next((l) => l.startsWith("flashed ")), `flashed ${release.normalSha256} ok`);
    await dialog.getByRole("button", { name: "Back to devices" }).waitFor();
    await shot(page, "rescue-native-done");
    assert.deepEqual(errors, []);
  },
);
