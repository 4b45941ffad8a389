// The firmware update in Chromium against the real native commands (tools/command-host), the
// simulated keyboard on its pty (the program's --serial-port argument), the local HTTPS download host
// and the fake bootloader drive. The test plays the keyboard's side of the flash: the drive appears
// when the keyboard restarts into its bootloader, the settings-reset image erases the keyboard's
// settings, and the normal image starts it again with the new version.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { chooseKeyboard, shot, teardown, tempDir } from "./support.mjs";
import { openNativePage, startCommandHost } from "./fixtures/command_host.mjs";
import { startFirmwareRelease, uf2Image } from "./fixtures/firmware_release.mjs";
import { startSim } from "./fixtures/keyboard_sim.mjs";
import { startFakeBootloader } from "../../tools/fake-bootloader/fake_bootloader.mjs";

const NEW_VERSION = "2.4.0";

/** The keyboard's saved keymap, as the simulator holds it. */
async function savedKeymap(sim) {
  return JSON.parse((await sim.command("keymap")).slice("ok keymap ".length));
}

/** A layer without its layer-switch keys (2 and 4), which belong to the firmware and are not backed up. */
const userPart = (layer) => ({
  ...layer,
  bindings: layer.bindings.map((b, position) => (position === 2 || position === 4 ? null : b)),
  keyNames: (layer.keyNames ?? []).filter((k) => k.keyPosition !== 2 && k.keyPosition !== 4),
});

/**
 * A simulated keyboard (firmware 2.3.1) connected by hand in a page whose native side is the real
 * one, a release of `version` on the download host, and a bootloader drive that is not there yet.
 */
async function openConnected(t, { reset, normal, lang, colorScheme, viewport }) {
  const defer = teardown(t);
  const port = join(tempDir(defer, "dv-fw-sim-"), "kbd");
  const sim = startSim(["--link", port, "--unlocked"]);
  defer(() => sim.stop());
  await sim.ready;
  await sim.command("reboot bootloader");

  const release = await startFirmwareRelease({ version: NEW_VERSION, reset, normal });
  defer(() => release.close());
  const drive = await startFakeBootloader({ resetSha256: release.resetSha256 });
  defer(() => drive.close());
  drive.eject();
  await drive.next((l) => l === "ejected", 0);
  const host = await startCommandHost({ args: ["--serial-port", port], env: { ...release.env, ...drive.env } });
  defer(() => host.close());

  const { page, errors } = await openNativePage(defer, host, { lang, colorScheme, viewport });

  await chooseKeyboard(page, page.locator(".dv-device-trigger"), {
    row: page.locator("dialog.dv-connect").getByRole("option").filter({ hasText: port }),
  });
  // The keyboard reports an older version than the release: the firmware dialog opens by itself.
  const dialog = page.locator("dialog.dv-fw[open]");
  await dialog.waitFor();
  return { page, dialog, sim, drive, release, errors };
}

/** The keyboard's side of the flash, from now on: what each line of the simulator or the drive leads to. */
function playKeyboard(sim, drive, release) {
  const since = drive.lines.length;
  const flashed = (from) => drive.next((l) => l.startsWith("flashed "), from);
  return (async () => {
    await sim.next((l) => l === "bootloader");
    drive.insert();
    const first = await flashed(since);
    assert.equal(first, `flashed ${release.resetSha256} ok`);
    await sim.command("erase-settings");
    // The drive comes back by itself for the normal image.
    assert.equal(await flashed(drive.lines.indexOf(first, since) + 1), `flashed ${release.normalSha256} ok`);
    await sim.command(`boot ${NEW_VERSION}`);
  })();
}

test(
  "updates the firmware: backs up the custom layers, flashes both images, restores and reads back",
  { timeout: 300_000 },
  async (t) => {
    const look = { lang: "en", colorScheme: "dark", viewport: { width: 1024, height: 640 } };
    const { page, dialog, sim, drive, release, errors } = await openConnected(t, {
      reset: uf2Image(8, 0x11),
      normal: uf2Image(16, 0x22),
      ...look,
    });
    const before = await savedKeymap(sim);
    assert.equal(before.layers.length, 5);

    await dialog.getByRole("button", { name: "Update now" }).click();
    await shot(page, "fw-native-confirm-en-dark-1024");
    const keyboard = playKeyboard(sim, drive, release);
    await dialog.getByRole("button", { name: "Back up and start update" }).click();
    await keyboard;
    assert.equal((await sim.state()).layers, 3, "the settings-reset image left the firmware's own layers");

    // The page finds the keyboard again by itself; the backup's layers are offered in their order.
    await dialog.getByText("Select layers, then restore. The keyboard must be reconnected.").waitFor();
    const names = before.layers.slice(1).map((l) => l.name);
    assert.deepEqual(await dialog.locator(".dv-fw__layers label").allTextContents(), names);
    await shot(page, "fw-native-restore-prompt-en-dark-1024");
    for (const box of await dialog.getByRole("checkbox").all()) await box.check();
    await dialog.getByRole("button", { name: "Restore selected layers" }).click();
    await dialog.getByText("Selected layers restored and verified.").waitFor();
    await shot(page, "fw-native-restored-en-dark-1024");

    const after = await savedKeymap(sim);
    assert.deepEqual(
      after.layers.map(userPart),
      before.layers.map(userPart),
      "the keyboard holds the layers it had before",
    );
    assert.equal((await sim.state()).version, NEW_VERSION);
    assert.deepEqual(errors, []);
  },
);

test(
  "a write the native side refuses fails the update at once and leaves the drive untouched",
  { timeout: 300_000 },
  async (t) => {
    const look = { lang: "zh", colorScheme: "light", viewport: { width: 1280, height: 720 } };
    const reset = uf2Image(8, 0x11, { badBlock: 3 });
    const { page, dialog, sim, drive, errors } = await openConnected(t, { reset, normal: uf2Image(16, 0x22), ...look });

    await dialog.getByRole("button", { name: "立即更新" }).click();
    const restarted = sim.next((l) => l === "bootloader");
    await dialog.getByRole("button", { name: "备份并开始升级" }).click();
    await restarted;
    drive.insert();
    await dialog.getByText(/^UF2 write refused: /).waitFor();
    await shot(page, "fw-native-refused-zh-light-1280");
    assert.equal(drive.lines.filter((l) => l.startsWith("flashed ")).length, 0);
    assert.deepEqual(readdirSync(drive.drive).sort(), ["CURRENT.UF2", "INFO_UF2.TXT"], "nothing was written");

    // The keyboard still waits in its bootloader: closing the dialog leads to the rescue.
    await dialog.locator(".dv-actions").getByRole("button", { name: "关闭" }).click();
    await page.locator("dialog.dv-connect").getByText("检测到刷机模式。").waitFor();
    assert.match(drive.lines.at(-1), /^inserted /);
    assert.deepEqual(errors, []);
  },
);
